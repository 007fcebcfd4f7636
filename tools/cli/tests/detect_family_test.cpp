// What detect may write to an unknown scale, and how it names a family
// from bytes heard: the probe table, frames cut by a family's rule, and two
// frames (or one at the wrong parity) settling a family.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/wire/family_recogniser.h"
#include "cli/wire/frame_cutter.h"
#include "cli/wire/safe_probe.h"

namespace pondrix::cli {
namespace {

TEST(SafeProbe, EveryProbeInTheTablePassesTheCheck) {
  for (const SafeProbe& probe : safeProbes()) {
    EXPECT_TRUE(probeIsSafe(probe.bytes)) << probe.family;
    EXPECT_TRUE(probeIsSafe(probe.always)) << probe.family;
  }
}

// The families answer in this order only: each earlier one answers before
// a later probe's bytes could start something on it.
TEST(SafeProbe, FamiliesComeInTheSafeOrder) {
  std::vector<std::string_view> order;
  for (const SafeProbe& probe : safeProbes()) {
    if (!probe.family.empty() && (order.empty() || order.back() != probe.family))
      order.push_back(probe.family);
  }
  EXPECT_EQ(order, (std::vector<std::string_view>{"mt-sics", "ad", "sma", "nci", "8217"}));
  EXPECT_EQ(safeProbes().back().always, "F");     // echo mode is always switched off
  EXPECT_EQ(safeProbes().front().bytes, "\r\n");  // a garbled line ends before the first
}

TEST(SafeProbe, RefusesEveryByteThatActsOnSomeFamily) {
  const struct {
    std::string bytes;
    bool safe;
  } cases[] = {
      {"CNT:00\r\n", false},  // the compatibility format's own request: C and T
      {"?TN\r\n", false},     // A&D model name: T tares an 8217 scale
      {"?PT\r\n", false},
      {"Z", false},
      {"T", false},
      {"C", false},
      {"\nU\r", false},
      {"X\r", false},
      {"@\r\n", false},
      {"\x1b", false},
      {"\nR\r", false},  // SMA streams
      {"\nS\r", false},
      {"\r\nS", false},
      {"\xDA", false},  // Z with the high bit set: a 7-bit scale sees Z
      {"\xC3", false},
      {"I4\r\n", true},
      {"S\r", true},  // NCI status: no LF before it
      {"?SN\r\n", true},
      {"Eab12", true},
      {"tzc", true},  // lower case acts on none
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(probeIsSafe(c.bytes), c.safe) << c.bytes;
}

TEST(FrameCutter, CutsAtTheEndAndAtASoloByteThatStartsAFrame) {
  const struct {
    FrameRule rule;
    std::vector<std::string> pushes;
    std::vector<std::string> frames;
  } cases[] = {
      {{"\r\n", ""}, {"ab\r", "\ncd\r\n", "e"}, {"ab\r\n", "cd\r\n"}},
      {{"\r\n", "\x06"}, {"\x06ST\x06\r\n\x06"}, {"\x06", "ST\x06\r\n", "\x06"}},
      {{"\r\x03", ""}, {"\n0001.25lb\r\n01\r\x03"}, {"\n0001.25lb\r\n01\r\x03"}},
      {{"\r", ""},
       {"\x02"
        "01.234\r\x02?A\r"},
       {"\x02"
        "01.234\r",
        "\x02?A\r"}},
      // An overlong run is dropped up to its end; the frame after it stays.
      {{"\r\n", ""}, {std::string(300, 'x'), "x\r\nok\r\n"}, {"ok\r\n"}},
  };
  for (const auto& c : cases) {
    FrameCutter cutter(c.rule);
    std::vector<std::string> frames;
    for (const std::string& bytes : c.pushes) {
      for (std::string& frame : cutter.push(bytes)) frames.push_back(std::move(frame));
    }
    EXPECT_EQ(frames, c.frames) << c.pushes.front().substr(0, 20);
  }
}

// A family of "W:<net>\r\n" weights and "I:<id>\r\n" replies; anything else
// is not its frame.
class ColonProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return {"\r\n", ""}; }
  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::string text(reinterpret_cast<const char*>(frame), count);
    DecodedFrame decoded;
    if (text.size() < 4 || text[1] != ':') return decoded;
    const std::string value = text.substr(2, text.size() - 4);
    if (text[0] == 'W') {
      decoded.kind = DecodedFrame::Kind::Weight;
      std::strncpy(decoded.weight.netText, value.c_str(), sizeof decoded.weight.netText - 1);
    } else if (text[0] == 'I') {
      decoded.kind = DecodedFrame::Kind::Identification;
      decoded.identification = value;
    }
    return decoded;
  }
  CommandBytes command(ScaleCommand, double, const ReadingValues&, const SettingsRecord&) const override {
    return {};
  }
};

std::unique_ptr<ScaleProtocol> makeColon() { return std::make_unique<ColonProtocol>(); }

const ProtocolFacts kColon{"colon",  "a colon format", Framing{}, 9600, std::chrono::milliseconds(0),
                           makeColon};

std::string withParityBits(const std::string& text, char parity) {
  std::string out;
  for (const char c : text) out += static_cast<char>(withParity(static_cast<unsigned char>(c), parity));
  return out;
}

TEST(FamilyRecogniser, TwoFramesSettleAFamilyAndNoiseDoesNot) {
  const struct {
    std::string heard;
    bool settled;
    char parity;
    const char* net;
  } cases[] = {
      {"W:1.5\r\n", false, 0, ""},
      {"xx\r\nW:1.5\r\nnoise\r\nW:2.5\r\n", true, 0, "2.5"},
      {"I:77\r\nW:3\r\n", true, 0, "3"},
      {"hello\r\nworld\r\nW;1\r\n", false, 0, ""},
      // A 7E1 or 7O1 scale heard at 8N1: its parity bits in the high bit.
      {withParityBits("W:1.5\r\nW:1.6\r\n", 'E'), true, 'E', "1.6"},
      {withParityBits("W:1.5\r\nW:1.6\r\n", 'O'), true, 'O', "1.6"},
      // High bits that follow no parity are not a 7-bit scale's.
      {withParityBits("W:1", 'E') + withParityBits(".5\r\nW:1.6\r\n", 'O'), false, 0, ""},
  };
  for (const auto& c : cases) {
    FamilyRecogniser recogniser({&kColon});
    recogniser.push(c.heard);
    const std::optional<FamilyHeard> heard = recogniser.settled();
    ASSERT_EQ(heard.has_value(), c.settled) << c.heard;
    if (!heard) continue;
    EXPECT_EQ(heard->facts, &kColon);
    EXPECT_EQ(heard->sevenBitParity, c.parity) << c.heard;
    ASSERT_TRUE(heard->sample.has_value());
    EXPECT_STREQ(heard->sample->netText, c.net);
  }
}

TEST(FamilyRecogniser, KeepsTheIdentificationAndNamesTheLikeliestFromOneFrame) {
  FamilyRecogniser recogniser({&kColon}, 1);
  recogniser.push("I:0123\r\n");
  ASSERT_TRUE(recogniser.settled().has_value());
  EXPECT_EQ(recogniser.settled()->identification, "0123");
  EXPECT_FALSE(recogniser.settled()->sample.has_value());

  FamilyRecogniser once({&kColon});
  once.push("W:9\r\n");
  EXPECT_FALSE(once.settled().has_value());
  ASSERT_TRUE(once.likeliest().has_value());
  EXPECT_EQ(once.likeliest()->facts, &kColon);
  EXPECT_EQ(familyOfFrame("W:9\r\n", {&kColon}), &kColon);
  EXPECT_EQ(familyOfFrame("ST,GS,+1.0kg\r\n", {&kColon}), nullptr);
}

}  // namespace
}  // namespace pondrix::cli
