// How the raw monitor writes bytes and detect words its findings.
#include "cli/wire/wire_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/wire/detect_report.h"

namespace pondrix::cli {
namespace {

// Printable ASCII stays as it is, apart from the quote and the backslash, which get a backslash so
// that the text can stand in quotes and be read back without doubt. CR, LF and tab have short
// forms, and other bytes become \x with two capital hex digits. The hex form has one blank between
// bytes and none at the end.
TEST(WireText, EscapesWhatIsNotPrintableAndKeepsWhatIs) {
  const struct {
    // A std::string and not a plain pointer, because one row starts with a zero byte. That row
    // gives its length of 5, as the text would otherwise end before its first byte.
    std::string bytes;
    const char* escaped;
    const char* hex;
  } cases[] = {
      {"=+ 1.5kg\r\n", "=+ 1.5kg\\r\\n", "3D 2B 20 31 2E 35 6B 67 0D 0A"},
      {std::string("\0\x01\x7F\x80\xFF", 5), "\\x00\\x01\\x7F\\x80\\xFF", "00 01 7F 80 FF"},
      {"a\"b\\c\td", "a\\\"b\\\\c\\td", "61 22 62 5C 63 09 64"},
      {"\xC3\xA9", "\\xC3\\xA9", "C3 A9"},  // UTF-8 too: one escape a byte
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapedBytes(c.bytes), c.escaped) << c.hex;
    EXPECT_EQ(hexBytes(c.bytes), c.hex) << c.escaped;
  }
}

// The common ground of the cases below: 0.314 s has to come out as "0.31 s", and the two tried
// rates are named only by the sentence for NoLine without a converter. Baud and identification are
// left for each case to set.
PortFinding finding(SearchOutcome outcome) {
  PortFinding f;
  f.device = "/dev/ttyUSB0";
  f.outcome = outcome;
  f.seconds = 0.314;
  f.triedBauds = {9600, 19200};
  return f;
}

// Most cases are copies of an earlier one with a field or two changed, so the order of these lines
// matters: a field set on the original after the copy was made does not reach it.
TEST(DetectReport, EachOutcomeIsOneSentence) {
  PortFinding found = finding(SearchOutcome::Found);
  found.baud = 19200;
  // Padded as in a fixed-width field, and shown without the blanks as "12.50". In the status the
  // last letter makes the difference: S reads as "stable" and M as "in motion".
  found.sample.net = "   12.50";
  found.sample.unit = "kg";
  found.sample.status = "  G S";
  PortFinding moving = found;
  moving.sample.status = "  G M";
  PortFinding foundAndIdentified = found;
  foundAndIdentified.identification = "1234567";
  // A reply to the identification request alone is no scale found.
  PortFinding identified = finding(SearchOutcome::AnswersOnly);
  identified.baud = 4800;
  identified.identification = "1234567";
  PortFinding undecodable = finding(SearchOutcome::Undecodable);
  undecodable.baud = 9600;
  // Already escaped, with a literal backslash before x0D. The sentence puts it in quotes as it is
  // and must not escape it a second time.
  undecodable.lastUndecodable = "ST,GS,+00012.50kg\\x0D";
  PortFinding undecodableIdentified = undecodable;
  // An answer to the identification request shows that the rate is right, so the sentence says so
  // and leaves just the output format to check.
  undecodableIdentified.identification = "1234567";
  // Behind a converter the search names no rate of its own.
  PortFinding converter = found;
  // The copy still holds baud 19200 from found. The flag alone has to keep the rate out of both
  // the sentence and the JSON.
  converter.converter = true;
  converter.triedBauds = {};
  PortFinding converterNoLine = finding(SearchOutcome::NoLine);
  converterNoLine.converter = true;
  PortFinding converterUndecodable = undecodable;
  converterUndecodable.converter = true;
  PortFinding silentProbed = finding(SearchOutcome::Silent);
  // The requests have been tried here, so the advice must not propose --identify again as it does
  // for the plain Silent case.
  silentProbed.identify = true;
  PortFinding indicator = finding(SearchOutcome::Found);
  indicator.baud = 9600;
  indicator.family = "indicator";
  indicator.familyTitle = "ST,GS indicators";
  // The optional has to hold a reading before its fields are written, as going through an empty
  // one is undefined.
  indicator.reading.emplace();
  // The field is a character array, so snprintf gets its size and keeps the text within it and
  // terminated. The weight of this case comes from reading, while sample stays empty.
  std::snprintf(indicator.reading->netText, sizeof indicator.reading->netText, "4.876");
  std::snprintf(indicator.reading->unit, sizeof indicator.reading->unit, "kg");
  indicator.reading->stableFlag = true;
  PortFinding sics = finding(SearchOutcome::Found);
  sics.baud = 9600;
  sics.family = "mt-sics";
  sics.familyTitle = "MT-SICS levels 0 and 1";
  // Kept as text, so the leading zero survives. This case has no weight at all, and probed makes
  // the sentence end in "answering only when asked".
  sics.identification = "0123456789";
  sics.probed = true;
  PortFinding parityBehindConverter = indicator;
  parityBehindConverter.converter = true;
  // The framing the scale sends differs from the one it was heard at, which adds the advice to set
  // the converter to 7E1. Cases that leave heardAt alone get no such clause.
  parityBehindConverter.framing = "7E1";
  parityBehindConverter.heardAt = "8N1";
  PortFinding undecodableLikely = undecodable;
  undecodableLikely.likelyFamily = "indicator";
  PortFinding busy = finding(SearchOutcome::Busy);
  // A busy port's line is this sentence as it stands, with no device put in front and no seconds
  // after it, although finding() set both.
  busy.openFailure =
      "/dev/ttyUSB0 is busy: minicom (pid 42) has it open; close that program or choose another port.";
  const struct {
    PortFinding finding;
    const char* line;
  } cases[] = {
      {found, "/dev/ttyUSB0: a scale at 19200 baud, 8N1, reading 12.50 kg, stable (0.31 s)."},
      {moving, "/dev/ttyUSB0: a scale at 19200 baud, 8N1, reading 12.50 kg, in motion (0.31 s)."},
      {foundAndIdentified,
       "/dev/ttyUSB0: a scale at 19200 baud, 8N1, reading 12.50 kg, stable, identification 1234567 (0.31 "
       "s)."},
      {identified,
       "/dev/ttyUSB0: answers at 4800 baud, 8N1 (identification 1234567) but sends no weight line (0.31 s); "
       "set "
       "the scale to send continuously."},
      {undecodableIdentified,
       "/dev/ttyUSB0: lines at 9600 baud that do not decode (last: \"ST,GS,+00012.50kg\\x0D\") (0.31 s); "
       "check the scale's output format (it answered the identification request as 1234567, so the rate is "
       "right)."},
      {converter,
       "/dev/ttyUSB0: a scale behind the converter (which sets the baud rate), reading 12.50 kg, stable "
       "(0.31 s)."},
      {converterNoLine,
       "/dev/ttyUSB0: bytes but no CR LF line (0.31 s); check that the converter's baud rate and framing "
       "(8N1) "
       "match the scale's."},
      {converterUndecodable,
       "/dev/ttyUSB0: lines that do not decode (last: \"ST,GS,+00012.50kg\\x0D\") (0.31 s); check the "
       "scale's "
       "output format."},
      {finding(SearchOutcome::Silent),
       "/dev/ttyUSB0: nothing arrived (0.31 s); check the cable (a crossed one carries nothing) and that the "
       "scale is on, or probe a scale that answers only when asked (SMA, NCI, 8217, MT-SICS) with read-only "
       "requests: pondrix detect --identify /dev/ttyUSB0."},
      {silentProbed,
       "/dev/ttyUSB0: nothing arrived, and no read-only request was answered (0.31 s); check the cable (a "
       "crossed one carries nothing) and that the scale is on."},
      {indicator,
       "/dev/ttyUSB0: a scale at 9600 baud, 8N1, reading 4.876 kg, stable, protocol indicator (ST,GS "
       "indicators) (0.31 s)."},
      {sics,
       "/dev/ttyUSB0: a scale at 9600 baud, 8N1, protocol mt-sics (MT-SICS levels 0 and 1), identification "
       "0123456789, answering only when asked (0.31 s)."},
      {parityBehindConverter,
       "/dev/ttyUSB0: a scale behind the converter (which sets the baud rate), reading 4.876 kg, stable, "
       "protocol indicator (ST,GS indicators) (0.31 s); it sends 7E1 and was heard at 8N1: set the converter "
       "to 7E1."},
      {undecodableLikely,
       "/dev/ttyUSB0: lines at 9600 baud that do not decode (last: \"ST,GS,+00012.50kg\\x0D\") (0.31 s); "
       "check the scale's output format (some look like protocol indicator)."},
      {finding(SearchOutcome::NoLine),
       "/dev/ttyUSB0: bytes but no CR LF line at 9600, 19200 baud (0.31 s); check the scale's baud rate and "
       "framing (8N1, 7E1 or 7O1)."},
      {undecodable,
       "/dev/ttyUSB0: lines at 9600 baud that do not decode (last: \"ST,GS,+00012.50kg\\x0D\") (0.31 s); "
       "check "
       "the scale's output format."},
      {busy,
       "/dev/ttyUSB0 is busy: minicom (pid 42) has it open; close that program or choose another port."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findingLine(c.finding), c.line);
    const nlohmann::ordered_json json = findingJson(c.finding);
    // The JSON message is the same sentence as the text line, so the two outputs cannot drift
    // apart.
    EXPECT_EQ(json["message"], c.line);
    // AnswersOnly and Undecodable count as not found, even when an identification came back.
    EXPECT_EQ(json["found"], c.finding.outcome == SearchOutcome::Found);
  }
  EXPECT_EQ(findingJson(found)["reading"]["net_text"], "12.50");
  EXPECT_EQ(findingJson(found)["reading"]["stable"], true);
  EXPECT_EQ(findingJson(undecodable)["outcome"], "undecodable");
  EXPECT_EQ(findingJson(identified)["outcome"], "answers-only");
  EXPECT_EQ(findingJson(identified)["baud"], 4800);
  EXPECT_EQ(findingJson(undecodableIdentified)["identification"], "1234567");
  EXPECT_EQ(findingJson(converter)["converter"], true);
  // The key is left out altogether, so a script does not take the leftover 19200 for a rate that
  // was measured.
  EXPECT_FALSE(findingJson(converter).contains("baud"));
  // An unnamed family is an empty text and not a missing key, unlike baud and reading, which are
  // left out when there is nothing to give.
  EXPECT_EQ(findingJson(found)["family"], "");
  const nlohmann::ordered_json ofIndicator = findingJson(indicator);
  EXPECT_EQ(ofIndicator["family"], "indicator");
  // Nothing set a framing for this case, so this is the default of PortFinding.
  EXPECT_EQ(ofIndicator["framing"], "8N1");
  EXPECT_EQ(ofIndicator["reading"]["net_text"], "4.876");
  EXPECT_EQ(ofIndicator["reading"]["stable"], true);
  EXPECT_EQ(ofIndicator["answers_only_when_asked"], false);
  const nlohmann::ordered_json ofSics = findingJson(sics);
  EXPECT_EQ(ofSics["answers_only_when_asked"], true);
  EXPECT_EQ(ofSics["identification"], "0123456789");
  // Found does not promise a weight: a scale recognised by its answers alone has no reading, and
  // the key is absent rather than filled with blanks.
  EXPECT_FALSE(ofSics.contains("reading"));
  EXPECT_EQ(findingJson(parityBehindConverter)["heard_at"], "8N1");
  EXPECT_EQ(findingJson(parityBehindConverter)["framing"], "7E1");
  EXPECT_EQ(findingJson(undecodableLikely)["likely_family"], "indicator");
}

}  // namespace
}  // namespace pondrix::cli
