// A frame of one family is noise to every other, and damage never turns a
// frame into a different reading.
#include <gmock/gmock.h>

#include <random>

#include "family_samples.h"
#include "protocol/families/family_list.h"

namespace pondrix {
namespace {

using test::Kind;

// Finds a family's samples by its exact name. A family without samples throws instead of giving an
// empty list, because the DamagedFrames loops would pass on an empty list without checking a
// single frame. The reference stays valid after the call: it points into the static vector that
// allSamples() returns.
const std::vector<test::Sample>& samplesOf(std::string_view family) {
  for (const test::FamilySamples& samples : test::allSamples()) {
    if (samples.family == family) return samples.samples;
  }
  throw std::runtime_error("no samples for " + std::string(family));
}

// Frames as a reader following rule would cut them out of stream: at each
// end, and a solo byte that starts a frame on its own. What is left without
// an end is no frame.
std::vector<std::string> cutFrames(const std::string& stream, const FrameRule& rule) {
  std::vector<std::string> frames;
  std::string frame;
  for (const char c : stream) {
    // A solo byte counts only between frames. Once a frame has begun, the same byte is ordinary
    // content and is added to it.
    if (frame.empty() && rule.soloBytes.find(c) != std::string_view::npos) {
      frames.emplace_back(1, c);
      continue;
    }
    frame += c;
    // The size test comes first because the subtraction is unsigned and would wrap on a frame
    // shorter than the end. Comparing the tail lets an end of several bytes match when its last
    // byte arrives: with CR LF, a CR alone cuts nothing.
    if (frame.size() >= rule.end.size() && frame.compare(frame.size() - rule.end.size(), rule.end.size(),
                                                         rule.end.data(), rule.end.size()) == 0) {
      frames.push_back(frame);
      frame.clear();
    }
  }
  return frames;
}

// Checks both directions: a family must take its own samples and refuse the rest. Its own samples
// marked Other must be refused too, such as the sma "MFG:" line outside a listing. Each frame gets
// a new decoder, since one may remember earlier frames, as sma does during a listing.
TEST(CrossFamily, OnlyItsOwnFamilyDecodesAFrame) {
  for (const ProtocolFacts& decoder : familyProtocols()) {
    for (const test::FamilySamples& family : test::allSamples()) {
      for (const test::Sample& sample : family.samples) {
        const std::unique_ptr<ScaleProtocol> protocol = decoder.make();
        const bool own = decoder.name == family.family && sample.meaning.kind != Kind::Other;
        EXPECT_EQ(test::decodes(test::decodeBytes(*protocol, sample.frame)), own)
            << decoder.name << " given " << family.family << " " << testing::PrintToString(sample.frame);
      }
    }
  }
}

TEST(CrossFamily, NoFamilyDecodesTheCompatibilityLine) {
  for (const ProtocolFacts& decoder : familyProtocols()) {
    for (const std::string& frame : test::compatibilityFrames()) {
      const std::unique_ptr<ScaleProtocol> protocol = decoder.make();
      EXPECT_FALSE(test::decodes(test::decodeBytes(*protocol, frame)))
          << decoder.name << " " << testing::PrintToString(frame);
    }
  }
}

// A scale of one family on a session set for another: its traffic framed the
// other family's way.
TEST(CrossFamily, AFamilysTrafficFramedAsAnotherFamilyFramesItDecodesAsNothing) {
  // Joining the samples creates boundaries that no single sample has. The sma frames start with LF
  // and end with CR, so back to back they contain CR LF, and a rule ending in CR LF cuts out "\n
  // 1G       5.025lb \r\n" and then " 1NM     12.340kg \r\n".
  for (const test::FamilySamples& family : test::allSamples()) {
    std::string stream;
    for (const test::Sample& sample : family.samples) stream += sample.frame;
    for (const std::string& line : test::compatibilityFrames()) stream += line;
    for (const ProtocolFacts& decoder : familyProtocols()) {
      if (decoder.name == family.family) continue;
      // One decoder reads the whole stream, as in a session, so anything it remembers from one cut
      // frame is still there for the next.
      const std::unique_ptr<ScaleProtocol> protocol = decoder.make();
      for (const std::string& frame : cutFrames(stream, protocol->frameRule())) {
        EXPECT_FALSE(test::decodes(test::decodeBytes(*protocol, frame)))
            << decoder.name << " given " << family.family << " " << testing::PrintToString(frame);
      }
    }
  }
}

class DamagedFrames : public testing::TestWithParam<ProtocolFacts> {};

TEST_P(DamagedFrames, AFrameCutShortIsNoFrame) {
  for (const test::Sample& sample : samplesOf(GetParam().name)) {
    // Tries each proper prefix, up to the one that lacks just the last byte of the end. A one-byte
    // sample such as "\x06" has none and is passed over.
    for (std::size_t length = 1; length < sample.frame.size(); ++length) {
      const std::unique_ptr<ScaleProtocol> protocol = GetParam().make();
      const std::string cut = sample.frame.substr(0, length);
      EXPECT_FALSE(test::decodes(test::decodeBytes(*protocol, cut))) << testing::PrintToString(cut);
    }
  }
}

// A port opened mid-frame hands over its tail: it may be a shorter frame of
// its own (a status line), never another weight.
TEST_P(DamagedFrames, AFramesTailNeverCarriesAnotherWeight) {
  for (const test::Sample& sample : samplesOf(GetParam().name)) {
    const std::unique_ptr<ScaleProtocol> whole = GetParam().make();
    // The undamaged frame's reading is the reference: a tail may repeat its net and tare texts or
    // leave them empty, nothing else.
    const DecodedFrame full = test::decodeBytes(*whole, sample.frame);
    for (std::size_t drop = 1; drop < sample.frame.size(); ++drop) {
      const std::unique_ptr<ScaleProtocol> protocol = GetParam().make();
      const std::string tail = sample.frame.substr(drop);
      const DecodedFrame got = test::decodeBytes(*protocol, tail);
      if (got.kind == Kind::Other) continue;
      // A tail that decodes at all must be a weight, never an acknowledgement, refusal or
      // identification. Dropping 11 bytes of "\n0001.25lb\r\n00\r\x03" leaves "\n00\r\x03", a
      // status line with an empty net, which passes.
      ASSERT_EQ(got.kind, Kind::Weight) << testing::PrintToString(tail);
      EXPECT_THAT(got.weight.netText, testing::AnyOf(testing::StrEq(""), testing::StrEq(full.weight.netText)))
          << testing::PrintToString(tail);
      EXPECT_THAT(got.weight.tareText,
                  testing::AnyOf(testing::StrEq(""), testing::StrEq(full.weight.tareText)))
          << testing::PrintToString(tail);
    }
  }
}

// A NUL, a parity bit or a stray UTF-8 byte anywhere: the frame is noise.
TEST_P(DamagedFrames, AnyByteReplacedByNulOrNonAsciiIsNoFrame) {
  for (const test::Sample& sample : samplesOf(GetParam().name)) {
    // The position runs over the start and end bytes as well as the content. A NUL inside does not
    // shorten the frame, because decodeBytes passes the length separately.
    for (std::size_t at = 0; at < sample.frame.size(); ++at) {
      for (const char bad : {'\0', '\x80', '\xc3', '\xff'}) {
        std::string damaged = sample.frame;
        damaged[at] = bad;
        const std::unique_ptr<ScaleProtocol> protocol = GetParam().make();
        EXPECT_FALSE(test::decodes(test::decodeBytes(*protocol, damaged))) << testing::PrintToString(damaged);
      }
    }
  }
}

TEST_P(DamagedFrames, NoiseInTheFamilysOwnFramingIsNoFrame) {
  // The fixed seed repeats the same noise on each run of a build, so a failure can be reproduced.
  // The decoder is shared by all rounds, so the noise must not build up into a reading either.
  std::mt19937 random(20261229);
  const std::unique_ptr<ScaleProtocol> protocol = GetParam().make();
  const std::string end(protocol->frameRule().end);
  // LF and STX are the bytes that sma, nci and 8217 samples begin with, so the noise gets past a
  // check of the first byte alone.
  for (const std::string start : {"", "\n", "\x02"}) {
    for (int round = 0; round < 2000; ++round) {
      const bool printable = round % 2 == 0;
      // Even rounds draw printable ASCII, which looks more like a real frame; odd rounds draw from
      // all 256 byte values. The distribution is over int because the standard does not allow char
      // there.
      std::uniform_int_distribution<int> byte(printable ? 0x20 : 0x00, printable ? 0x7e : 0xff);
      std::string frame = start;
      const int length = std::uniform_int_distribution<int>(6, 40)(random);
      for (int i = 0; i < length; ++i) frame += static_cast<char>(byte(random));
      frame += end;
      EXPECT_FALSE(test::decodes(test::decodeBytes(*protocol, frame))) << testing::PrintToString(frame);
    }
  }
}

// Over-long values and units, and fields the family never writes so.
TEST(CrossFamily, MalformedValuesAndUnitsAreNoReading) {
  const std::string many(300, '1');
  const struct {
    const char* family;
    // A std::string, since some cases are built from many. In the 8217 cases the STX literal is
    // closed before a digit, because a hex escape would swallow the digits after it; before "-" it
    // need not be.
    std::string frame;
  } cases[] = {
      {"sma", "\n 1G  -12345.678kg \r"},
      {"sma", "\n 1G  0.00000001kg \r"},
      {"nci", "\n12345678.90lb\r\n00\r\x03"},
      {"nci", "\n0001.25pounds\r\n00\r\x03"},
      {"8217",
       "\x02"
       "1234567890.1\r"},
      {"8217", "\x02" + many + "\r"},
      {"mt-sics", "S S 1234567890.5 g\r\n"},
      {"mt-sics", "S S 0.0000000001 g\r\n"},
      {"mt-sics", "S S 100.00 gram\r\n"},
      {"mt-sics", "S S " + many + " g\r\n"},
      {"mt-sics", "I4 A \"" + many + "\" \"\r\n"},
      {"indicator", "ST,GS,+1234567.890kg\r\n"},
      {"indicator", "ST,GS,+  4.876kilo\r\n"},
      {"ad", "ST,+1234567.8  g\r\n"},
      {"ad", "ST,+00123.45 gram\r\n"},
      {"ad", "ST,+" + many + "  g\r\n"},
      {"8217", "\x02-01.234\r"},
      {"mt-sics", " S S      100.00 g\r\n"},
      {"mt-sics", "Z I 5\r\n"},
      {"mt-sics", "S S 1.5e3 g\r\n"},
      {"indicator", "ST,GS,+  4.876\r\n"},
      {"sma", "\n 1G     1.2.34kg \r"},
      {"nci", "\nAB\r\x03"},
      {"nci", "\n0001.25lb\r\n@@\r\x03"},
  };
  for (const auto& c : cases) {
    for (const ProtocolFacts& facts : familyProtocols()) {
      // A case runs only on the decoder whose name equals its family, so spell the family as
      // familyProtocols() does.
      if (facts.name != c.family) continue;
      const std::unique_ptr<ScaleProtocol> family = facts.make();
      EXPECT_FALSE(test::decodes(test::decodeBytes(*family, c.frame)))
          << c.family << " " << c.frame.substr(0, 40);
    }
  }
}

// Test names may hold only letters, digits and underscores, and must differ from each other:
// "mt-sics" becomes "fmt_sics" and "8217" becomes "f8217".
std::string familyName(const testing::TestParamInfo<ProtocolFacts>& info) {
  std::string name(info.param.name);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return "f" + name;
}

// A family added to familyProtocols() gets these tests by itself, but needs an entry in
// allSamples() or samplesOf throws.
INSTANTIATE_TEST_SUITE_P(EveryFamily, DamagedFrames, testing::ValuesIn(familyProtocols()), familyName);

}  // namespace
}  // namespace pondrix
