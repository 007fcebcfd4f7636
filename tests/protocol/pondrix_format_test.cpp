// The compatibility format decodes a line as the compatibility functions
// have always taken it, whether framed as they frame it (CR kept, LF not)
// or as a session does (CR LF whole): the same kinds, the same fields kept
// (a line cut short keeps the previous line's rest), the same settings, the
// same codes and the same log lines, in the same order.
#include "protocol/pondrix_format.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "log/daily_log.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/scale_lines.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using test::weightLine;
using Kind = DecodedFrame::Kind;
using Text = std::optional<std::string>;

// Takes the line by value, so the caller's string stays unchanged, and overwrites one byte instead
// of cutting the string: the count stays the same and only the text before the NUL gets shorter.
// The position must lie inside the line, since operator[] does not check it.
std::string withNulAt(std::string line, std::size_t position) {
  line[position] = '\0';
  return line;
}

struct Fields {
  // Unset and empty are different values here: a NUL right after the head leaves a tare that is
  // set but empty.
  Text tare, net, unit, status;
};

void expectFields(const Measurement& kept, const Fields& expected) {
  EXPECT_EQ(kept.tare, expected.tare);
  EXPECT_EQ(kept.net, expected.net);
  EXPECT_EQ(kept.unit, expected.unit);
  EXPECT_EQ(kept.status, expected.status);
}

// Takes net before tare, the order of the log text and the reverse of weightLine's. The labels'
// spelling and the double space are part of the text compared with the log, so they must stay byte
// for byte.
std::string parsed(const char* net, const char* tare, const char* unit) {
  return test::toGbk(u8"解析的数据") + " netVlaue data: " + net + " tare  value:" + tare +
         " weight unit:" + unit;
}

TEST(PondrixFormat, DecodesEachLineAsTheCompatibilityFunctionsTakeIt) {
  const std::string full = weightLine("  1.250", "   3.500", "kg", "  N S");
  // Differs from full in all four fields, so a kept value shows which line it came from.
  const std::string other = weightLine("  0.000", "  12.000", "lb", "Z G S");
  const Fields afterFull{"  1.250", "   3.500", "kg", "  N S"};
  const Fields afterOther{"  0.000", "  12.000", "lb", "Z G S"};
  // The status starts at byte 21, so a NUL at byte 24 leaves its first three characters.
  const Fields afterStatusCut{"  1.250", "   3.500", "kg", "  N"};
  // The tare starts at byte 2, so a NUL there stores an empty tare. The other three fields are
  // those of the line before, whose status was already cut to three characters.
  const Fields afterHead{"", "   3.500", "kg", "  N"};
  // The length is given because the code starts with a NUL; built from the literal alone, the
  // string would be empty.
  const std::string rawCode("\0BC\0EFG", 7);
  // One format object takes all the lines, so the order of the rows matters: adding or moving one
  // changes the fields expected after it and the log list below. The cut positions follow from the
  // layout: with the tare from byte 2, a NUL at 5 leaves "  0" of "  0.000"; with the net from
  // byte 10, a NUL at 14 leaves "  12" of "  12.000".
  const struct {
    std::string line;
    Kind kind;
    bool cutShort;
    Fields fields;  // as the lines so far left them
    Text code;      // the last code a reply carried
    Text setting0;  // the first settings field, when a settings line
  } cases[] = {
      {full, Kind::Weight, false, afterFull, {}, {}},
      {full, Kind::Weight, false, afterFull, {}, {}},  // a repeated line decodes, and is logged, as the first
      // The tare is cut short; the net fails: the rest keep the line before.
      {withNulAt(other, 5), Kind::Other, true, {"  0", "   3.500", "kg", "  N S"}, {}, {}},
      {other, Kind::Weight, false, afterOther, {}, {}},
      {other, Kind::Weight, false, afterOther, {}, {}},
      // The net cut short, the status fails.
      {withNulAt(other, 14), Kind::Other, true, {"  0.000", "  12", "lb", "Z G S"}, {}, {}},
      {other, Kind::Weight, false, afterOther, {}, {}},  // the same line again once a short one came between
      // The status cut short: a weight line still.
      {withNulAt(full, 24), Kind::Weight, false, afterStatusCut, {}, {}},
      {withNulAt(full, 24), Kind::Weight, false, afterStatusCut, {}, {}},
      // The same tare beside another net, and at another number of decimals.
      {weightLine("  1.250", "   4.500", "kg", "  N S"),
       Kind::Weight,
       false,
       {"  1.250", "   4.500", "kg", "  N S"},
       {},
       {}},
      {weightLine("  1.250", "    4.50", "kg", "  N S"),
       Kind::Weight,
       false,
       {"  1.250", "    4.50", "kg", "  N S"},
       {},
       {}},
      {withNulAt(full, 24), Kind::Weight, false, afterStatusCut, {}, {}},
      {withNulAt(full, 2), Kind::Other, true, afterHead, {}, {}},  // nothing but the head
      {"=+garbage\r", Kind::Other, false, afterHead, {}, {}},      // not 30 bytes: no weight
      {"CNT:ABCDEFG\r", Kind::Identification, false, afterHead, "ABCDEFG", {}},
      {"CNT:\r", Kind::Identification, false, afterHead, "ABCDEFG", {}},  // too short: the code stays
      {std::string("CNT:\0BC\0EFG\r", 12), Kind::Identification, false, afterHead, rawCode, {}},
      {"L00000:3#1#0001000#0000500#1#1#1#1#1#1#1#1#0000001#0000002#1#1#1\r", Kind::Settings, false, afterHead,
       rawCode, "3"},
      {"L00000:5#2\r", Kind::Settings, false, afterHead, rawCode, "5"},  // short: the rest empty
      {"X nonsense\r", Kind::Other, false, afterHead, rawCode, {}},
      {"\r", Kind::Other, false, afterHead, rawCode, {}},
      {full, Kind::Weight, false, afterFull, rawCode, {}},
  };
  test::TempDir directory;
  DailyLog log(directory.path(), DailyLog::kDefaultRetentionDays, DailyLog::Sweep::Never);
  // Each framing has its own format object, because fields carry over from line to line; with a
  // shared one, the first decode would fill in what the second should have kept by itself.
  PondrixFormat asTheFunctionsFrame;
  LatestReplies replies;
  LineEffects effects(asTheFunctionsFrame, replies, log, nullptr, std::chrono::milliseconds(0));
  PondrixFormat asASessionFrames;
  std::vector<std::string> sessionLog;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("line " + std::to_string(i));
    const test::LineBuffer line(c.line);
    const DecodedFrame decoded = asTheFunctionsFrame.decode(line.data.data(), line.count);
    // Comes after decode, whose result it takes. The replies and the log file checked below are
    // filled through this path, while the session side only collects its log lines.
    effects.onFrame(line.data.data(), line.count, decoded);
    const test::LineBuffer framed(test::onWire(c.line));
    const DecodedFrame fromSession = asASessionFrames.decode(framed.data.data(), framed.count);
    const std::string logged = asASessionFrames.logLine();
    // An empty text means that the line logs nothing, as with a settings line.
    if (!logged.empty()) sessionLog.push_back(logged);

    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(fromSession.kind, c.kind);
    EXPECT_EQ(asTheFunctionsFrame.cutShort(), c.cutShort);
    expectFields(asTheFunctionsFrame.fields(), c.fields);
    expectFields(asASessionFrames.fields(), c.fields);
    // A line cut short counts as Other but still changes the reading, so it is checked here too.
    // The expected values come from the fields just compared with the table.
    if (c.kind == Kind::Weight || c.cutShort) {
      const ReadingValues expected = readingValuesOf(asTheFunctionsFrame.fields());
      EXPECT_TRUE(replies.weight().sameAs(expected));
      // 4.500 and 4.50 are the same number with three and two decimals, so the decimals get a
      // check of their own.
      EXPECT_EQ(replies.weight().decimals, expected.decimals);
    }
    if (c.kind == Kind::Weight) {
      EXPECT_TRUE(fromSession.weight.sameAs(decoded.weight));
    }
    // Checked after each line, not only after identification lines: the code must be unset until
    // the first one and must then survive weight, settings and unknown lines.
    EXPECT_EQ(replies.identification(), c.code);
    // The column is both the expected text and the switch for this check. The loop then compares
    // the two framings with each other, field by field.
    if (c.setting0) {
      EXPECT_EQ(replies.settings().field(0), *c.setting0);
      for (std::size_t f = 0; f < kSettingsFieldCount; ++f)
        EXPECT_EQ(fromSession.settings.fields[f], decoded.settings.fields[f]) << "field " << f;
    }
  }
  const std::string parseError = test::toGbk(u8"解析错误");
  const std::string code = test::toGbk(u8"内码:");
  // The 22 lines give 17 entries: the garbage line, the two settings lines, the nonsense line and
  // the lone CR log nothing. The identification line that is too short logs the kept code again,
  // and the code that starts with a NUL leaves only the label.
  const std::vector<std::string> expectedLog = {parsed("   3.500", "  1.250", "kg"),
                                                parsed("   3.500", "  1.250", "kg"),
                                                parseError,
                                                parsed("  12.000", "  0.000", "lb"),
                                                parsed("  12.000", "  0.000", "lb"),
                                                parseError,
                                                parsed("  12.000", "  0.000", "lb"),
                                                parsed("   3.500", "  1.250", "kg"),
                                                parsed("   3.500", "  1.250", "kg"),
                                                parsed("   4.500", "  1.250", "kg"),
                                                parsed("    4.50", "  1.250", "kg"),
                                                parsed("   3.500", "  1.250", "kg"),
                                                parseError,
                                                code + "ABCDEFG",
                                                code + "ABCDEFG",
                                                code,
                                                parsed("   3.500", "  1.250", "kg")};
  EXPECT_EQ(test::logMessages(directory.path()), expectedLog);
  EXPECT_EQ(sessionLog, expectedLog);
}

TEST(PondrixFormat, CommandsAreTheCompatibilityBytes) {
  PondrixFormat format;
  ReadingValues now;
  // Sets how values are written: 1.5 becomes "1.50" and the cleared tare "0.00". At two decimals
  // 1234567 would need ten characters, and it is refused with no bytes at all.
  now.decimals = 2;
  const struct {
    ScaleCommand which;
    double value;
    CommandBytes::Status status;
    std::string bytes;
  } cases[] = {
      {ScaleCommand::Zero, 0, CommandBytes::Status::Ok, "Z4\r\n"},
      {ScaleCommand::ForceZero, 0, CommandBytes::Status::Ok, "Z5\r\n"},
      {ScaleCommand::Tare, 0, CommandBytes::Status::Ok, "T3\r\n"},
      {ScaleCommand::ClearTare, 0, CommandBytes::Status::Ok, "pTARE:0.00#\r\n"},
      {ScaleCommand::PresetTare, 1.5, CommandBytes::Status::Ok, "pTARE:1.50#\r\n"},
      {ScaleCommand::PresetTare, 1234567.0, CommandBytes::Status::ValueTooLong, ""},
      {ScaleCommand::Calibrate, 2.25, CommandBytes::Status::Ok, "KCAL:2.25#\r\n"},
      {ScaleCommand::ZeroPoint, 0, CommandBytes::Status::Ok, "JCAL0:\r\n"},
      {ScaleCommand::Identify, 0, CommandBytes::Status::Ok, "CNT:00\r\n"},
      {ScaleCommand::RequestSettings, 0, CommandBytes::Status::Ok, "GETALL\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const CommandBytes made = format.command(c.which, c.value, now, SettingsRecord{});
    EXPECT_EQ(made.status, c.status);
    EXPECT_EQ(made.bytes, c.bytes);
  }
  EXPECT_EQ(format.command(ScaleCommand::PresetTare, 1.5, now, {}).valueSent, 1.5);
}

TEST(ProtocolRegistry, TheCompatibilityFormatComesFirstAndIsFoundByName) {
  // Has to stop the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(knownProtocols().empty());
  EXPECT_EQ(knownProtocols().front().name, "pondrix");
  // Compares addresses, so the lookup must return the list's own entry and not a copy.
  EXPECT_EQ(protocolNamed("pondrix"), &knownProtocols().front());
  EXPECT_EQ(protocolNamed("no-such-family"), nullptr);
  EXPECT_NE(dynamic_cast<PondrixFormat*>(knownProtocols().front().make().get()), nullptr);
}

}  // namespace
}  // namespace pondrix
