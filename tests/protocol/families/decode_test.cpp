// Each family's sample frames decode to what they mean.
#include <gmock/gmock.h>

#include <cmath>

#include "family_samples.h"
#include "protocol/families/family_list.h"
#include "protocol/number_text.h"

namespace pondrix {
namespace {

using test::Kind;

// An unknown name records a failure but does not stop the test, so the caller has to check for
// null before using the result.
std::unique_ptr<ScaleProtocol> makeFamily(const std::string& name) {
  for (const ProtocolFacts& facts : familyProtocols()) {
    if (facts.name == name) return facts.make();
  }
  ADD_FAILURE() << "no family " << name;
  return nullptr;
}

// A value text's number: 0 for none and for the out-of-range markers.
double valueOf(const std::string& text) { return text::wholeNumber(text).value_or(0.0); }

void expectMeaning(const DecodedFrame& got, const test::Meaning& want) {
  // The kind decides which fields are compared below, so a wrong kind ends the comparison. ASSERT
  // leaves just this helper; the caller goes on to the next sample.
  ASSERT_EQ(got.kind, want.kind);
  EXPECT_TRUE(got.sendNext.empty());
  if (want.kind == Kind::Weight) {
    EXPECT_STREQ(got.weight.netText, want.net.c_str());
    // For an empty text or a marker such as "--OL--" valueOf gives 0, so the decoder must report 0
    // as the number and not the overloaded weight.
    EXPECT_DOUBLE_EQ(got.weight.net, valueOf(want.net));
    EXPECT_STREQ(got.weight.tareText, want.tare.c_str());
    EXPECT_DOUBLE_EQ(got.weight.tare, valueOf(want.tare));
    EXPECT_STREQ(got.weight.unit, want.unit.c_str());
    EXPECT_STREQ(got.weight.status, want.status.c_str());
    EXPECT_EQ(got.weight.hasStatus, !want.status.empty());
    EXPECT_EQ(got.weight.decimals, want.decimals);
    EXPECT_EQ(test::flagsOf(got.weight), want.flags);
  }
  if (want.kind == Kind::Acknowledged || want.kind == Kind::Refused) {
    // An acknowledgement may carry the tare now set: "T A 2.486 g" must give the text "2.486". For
    // a refusal the expected tare is empty.
    EXPECT_EQ(got.answers, want.answers);
    EXPECT_STREQ(got.weight.tareText, want.tare.c_str());
  }
  if (want.kind == Kind::Refused) {
    EXPECT_THAT(got.reason, testing::HasSubstr(want.word));
    EXPECT_EQ(got.reason.back(), '.');
  }
  if (want.kind == Kind::Identification) {
    EXPECT_EQ(got.identification, want.word);
  }
}

TEST(FamilyFrames, EverySampleDecodesToWhatItMeans) {
  for (const test::FamilySamples& family : test::allSamples()) {
    for (const test::Sample& sample : family.samples) {
      // Names the family and frame in failures reported from inside expectMeaning.
      SCOPED_TRACE(family.family + ": " + testing::PrintToString(sample.frame));
      const std::unique_ptr<ScaleProtocol> protocol = makeFamily(family.family);
      ASSERT_NE(protocol, nullptr);
      expectMeaning(test::decodeBytes(*protocol, sample.frame), sample.meaning);
    }
  }
}

// A - (A) then B until END, as one Sartorius transmitter answers.
TEST(FamilyFrames, SmaAboutListingAsksForEachLineAndCollectsTheIdentity) {
  // The same decoder must see all the lines, because it holds the listing's state between calls.
  const std::unique_ptr<ScaleProtocol> sma = makeFamily("sma");
  for (const char* line :
       {"\nSMA:1/1.0\r", "\nMFG:Sartorius\r", "\nMOD:PR 5220\r", "\nREV:01.01.9\r", "\nSN_:148388723\r"}) {
    const DecodedFrame decoded = test::decodeBytes(*sma, line);
    EXPECT_EQ(decoded.kind, Kind::Other) << line;
    EXPECT_EQ(decoded.sendNext, "\nB\r") << line;
  }
  // A weight polled in between is still a weight, and does not end the listing.
  EXPECT_EQ(test::decodeBytes(*sma, "\n 1G       5.025lb \r").kind, Kind::Weight);
  const DecodedFrame end = test::decodeBytes(*sma, "\nEND:\r");
  EXPECT_EQ(end.kind, Kind::Identification);
  // The SMA and REV lines were answered with another B but are left out of the identity.
  EXPECT_EQ(end.identification, "MFG:Sartorius; MOD:PR 5220; SN_:148388723");
  EXPECT_TRUE(end.sendNext.empty());
  // The "?" to a B after END is an ordinary refusal again.
  EXPECT_EQ(test::decodeBytes(*sma, "\n?\r").kind, Kind::Refused);
  // With the listing over, the same MFG line no longer asks for a next line.
  EXPECT_EQ(test::decodeBytes(*sma, "\nMFG:Sartorius\r").kind, Kind::Other);
  EXPECT_TRUE(test::decodeBytes(*sma, "\nMFG:Sartorius\r").sendNext.empty());
}

TEST(FamilyFrames, SmaListingEndsWithoutEndWhenTheScaleStopsOrNeverStops) {
  const std::unique_ptr<ScaleProtocol> sma = makeFamily("sma");
  test::decodeBytes(*sma, "\nSMA:1/1.0\r");
  test::decodeBytes(*sma, "\nSN_:42\r");
  // Inside a listing "?" means there are no more lines, so it closes the listing with what was
  // collected instead of reading as a refusal.
  const DecodedFrame stopped = test::decodeBytes(*sma, "\n?\r");
  EXPECT_EQ(stopped.kind, Kind::Identification);
  EXPECT_EQ(stopped.identification, "SN_:42");

  // Reusing the decoder also shows that a new listing can start after one that "?" ended.
  test::decodeBytes(*sma, "\nSMA:1/1.0\r");
  int asked = 0;
  DecodedFrame last;
  // The scale here repeats a line forever, so the decoder has to end the listing itself. The bound
  // of 100 keeps the test finite if it does not, and fewer than 20 further requests are accepted.
  for (int line = 0; line < 100 && last.kind != Kind::Identification; ++line) {
    last = test::decodeBytes(*sma, "\nREV:1\r");
    if (!last.sendNext.empty()) ++asked;
  }
  EXPECT_EQ(last.kind, Kind::Identification);
  EXPECT_LT(asked, 20);
}

}  // namespace
}  // namespace pondrix
