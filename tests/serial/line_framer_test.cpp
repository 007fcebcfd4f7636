/*
 * Pushes byte strings through a LineFramer and compares the frames that come out with the expected
 * ones. Apart from the last test, the input goes through frame(), which pushes one byte at a time,
 * copies out each completed frame and clears the framer before the next byte. The framer is passed
 * in by reference, so an unfinished frame lives on between calls and a test can split its input.
 * The last test feeds longer runs instead and takes the result of frame() as its reference.
 */
#include "reader/line_framer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/line.h"

namespace pondrix {
namespace {

struct Framed {
  std::vector<std::string> lines;
  // Starts true and is only ever cleared, so one stray byte after a single push fails the whole
  // input.
  bool zeroFilled = true;
};

// Feeds bytes; collects the completed lines and checks the buffer invariant
// (zero after the stored bytes) at every step.
Framed frame(LineFramer& framer, const std::string& bytes) {
  Framed result;
  for (const char byte : bytes) {
    if (framer.push(static_cast<unsigned char>(byte))) {
      // The copy comes before clear(), and its length from count(), so a zero byte inside a line
      // does not cut it short.
      result.lines.emplace_back(reinterpret_cast<const char*>(framer.line()), framer.count());
      framer.clear();
    }
    // Runs after clear() too, so the bytes of a line just taken out must be gone as well.
    for (std::size_t i = framer.count(); i < kLineBufferSize; ++i) {
      if (framer.line()[i] != 0) result.zeroFilled = false;
    }
  }
  return result;
}

// Only CR directly followed by LF ends a line: "A\rB\n\r\n" stays one line, its lone CR and lone
// LF kept as data. The case with a zero byte states its lengths, 5 and 4, because a std::string
// made from a bare literal would stop at the zero.
TEST(LineFramer, CutsAtCrLfKeepingCrAndOtherBytes) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"AB\r\n", {"AB\r"}},
      {"\r\r\n", {"\r\r"}},
      {"A\nB\r\n", {"A\nB\r"}},
      {"\r\n", {"\r"}},
      {"A\r\nB\r\n", {"A\r", "B\r"}},
      {"A\rB\n\r\n", {"A\rB\n\r"}},
      {std::string("A\0B\r\n", 5), {std::string("A\0B\r", 4)}},
      {"no end", {}},
  };
  for (const auto& c : cases) {
    LineFramer framer;
    const Framed framed = frame(framer, c.bytes);
    EXPECT_EQ(framed.lines, c.lines);
    EXPECT_TRUE(framed.zeroFilled);
  }
}

// The same framer takes all three calls: "tw" waits, "o\r" completes nothing, and the lone "\n"
// ends "two\r", so a CR LF split between calls is still recognised.
TEST(LineFramer, TrailingBytesStartTheNextLine) {
  LineFramer framer;
  EXPECT_EQ(frame(framer, "one\r\ntw").lines, std::vector<std::string>{"one\r"});
  EXPECT_EQ(frame(framer, "o\r").lines, std::vector<std::string>{});
  EXPECT_EQ(frame(framer, "\n").lines, std::vector<std::string>{"two\r"});
}

TEST(LineFramer, LongestLineFits) {
  LineFramer framer;
  // 254 bytes and the CR make 255 stored bytes, the most that fit; the LF completes the line
  // without appearing in it.
  const std::string longest = std::string(254, 'x') + "\r";
  EXPECT_EQ(frame(framer, longest + "\n").lines, std::vector<std::string>{longest});
}

TEST(LineFramer, OverlongLineIsDroppedThroughTheNextCrLf) {
  LineFramer framer;
  const std::string noise(300, 'n');
  // The 300 bytes overflow the buffer, and "=+tail of noise" goes with them although it would fit
  // by itself: output resumes only after the CR LF.
  const Framed framed = frame(framer, noise + "=+tail of noise\r\nnext\r\n");
  EXPECT_EQ(framed.lines, std::vector<std::string>{"next\r"});
  EXPECT_TRUE(framed.zeroFilled);
}

TEST(LineFramer, OverflowRightBeforeTheLfStillResynchronises) {
  LineFramer framer;
  // 255 bytes stored, then the CR has no room: the CR LF still ends the noise.
  const Framed framed = frame(framer, std::string(255, 'n') + "\r\nok\r\n");
  EXPECT_EQ(framed.lines, std::vector<std::string>{"ok\r"});
}

// A protocol's own rule: its end sequence kept whole, and solo bytes that
// are frames of their own only where a frame starts.
TEST(LineFramer, FollowsAProtocolsEndAndSoloBytes) {
  // In the last row the first 0x06 stands where a frame starts and is a frame by itself; the
  // second comes after "ST,+1" and is plain data. The 0x15 follows a completed end, so it is solo
  // again. In the row ending in CR 0x03, the CR LF inside the frame does not cut it.
  const struct {
    FrameRule rule;
    std::string bytes;
    std::vector<std::string> frames;
  } cases[] = {
      {FrameRule{"\r\n", ""}, "S S 1.0 g\r\n\r\r\n", {"S S 1.0 g\r\n", "\r\r\n"}},
      {FrameRule{"\r", ""}, "ab\rc\nd\r", {"ab\r", "c\nd\r"}},
      {FrameRule{"\r\x03", ""}, "\n1.25lb\r\n00\r\x03", {"\n1.25lb\r\n00\r\x03"}},
      {FrameRule{"\r\n", "\x06\x15"}, "\x06ST,+1\x06\r\n\x15", {"\x06", "ST,+1\x06\r\n", "\x15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    LineFramer framer(c.rule);
    EXPECT_EQ(frame(framer, c.bytes).lines, c.frames);
  }
}

TEST(LineFramer, AProtocolsOverlongFrameIsDroppedThroughItsEnd) {
  LineFramer framer(FrameRule{"\r", ""});
  const Framed framed = frame(framer, std::string(300, 'n') + "\rok\r");
  EXPECT_EQ(framed.lines, std::vector<std::string>{"ok\r"});
  EXPECT_TRUE(framed.zeroFilled);
}

// The reader hands the framer whole reads: fed as runs, cut at every
// point, the bytes must frame exactly as one by one, the buffer's zeros
// included, whatever the rule.
TEST(LineFramer, ARunFramesAsItsBytesOneByOne) {
  const std::string noise(300, 'n');
  // The solo-byte row splits its literal after \x15 because a hex escape takes every hex digit
  // that follows and would swallow the "ab".
  const struct {
    FrameRule rule;
    LineFramer::End end;
    std::string bytes;
  } cases[] = {
      {FrameRule{}, LineFramer::End::LastByteDropped, "=+  1.250   3.500kg  N S\r\nA\rB\n\r\n\r\r\nno end"},
      {FrameRule{}, LineFramer::End::LastByteDropped,
       noise + "=+tail\r\nnext\r\n" + std::string(255, 'x') + "\r\n"},
      {FrameRule{}, LineFramer::End::LastByteDropped,
       std::string(254, 'y') + "\r\n" + std::string(256, 'z') + "\r\nok\r\n"},
      {FrameRule{"\r\n", "\x06\x15"}, LineFramer::End::KeptWhole,
       "\x06ST,+1\x06\r\n\x15"
       "ab\x15\r\n\x06"},
      {FrameRule{"\r\x03", ""}, LineFramer::End::KeptWhole,
       "\n1.25lb\r\n00\r\x03" + noise + "\r\x03ok\r\x03"},
      {FrameRule{"\r", ""}, LineFramer::End::KeptWhole, std::string("a\0b\rc\nd\r", 9) + noise + "\rok\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    // Fed once and kept for all the run lengths, so its final count() and overlongRuns() are the
    // reference as well as its lines.
    LineFramer oneByOne(c.rule, c.end);
    const Framed expected = frame(oneByOne, c.bytes);
    // Run lengths go 1, 3, 7, 15 and so on up to the input's size, which moves the cuts to
    // different places around the end sequences.
    for (std::size_t step = 1; step <= c.bytes.size(); step = step * 2 + 1) {
      SCOPED_TRACE("runs of " + std::to_string(step));
      LineFramer framer(c.rule, c.end);
      Framed fed;
      const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
      for (std::size_t at = 0; at < c.bytes.size(); at += step) {
        // The last run is shortened to the bytes that remain, since the step rarely divides the
        // size.
        framer.feed(bytes + at, std::min(step, c.bytes.size() - at),
                    [&](const unsigned char* line, std::size_t count) {
                      fed.lines.emplace_back(reinterpret_cast<const char*>(line), count);
                    });
        for (std::size_t i = framer.count(); i < kLineBufferSize; ++i) {
          if (framer.line()[i] != 0) fed.zeroFilled = false;
        }
      }
      EXPECT_EQ(fed.lines, expected.lines);
      // Compares the unfinished tail, which no completed line shows: the first row leaves the 6
      // bytes of "no end" stored.
      EXPECT_EQ(framer.count(), oneByOne.count());
      EXPECT_EQ(framer.overlongRuns(), oneByOne.overlongRuns());
      EXPECT_TRUE(fed.zeroFilled);
    }
  }
}

}  // namespace
}  // namespace pondrix
