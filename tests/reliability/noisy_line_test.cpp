// A noisy line: random bytes between and inside lines, lines cut into
// fragments, lost LFs. Every weight line that arrived whole must be decoded
// and logged exactly once, and no reading may show a value that no valid
// weight line carried.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "compat/library.h"
#include "reliability/support/library_probe.h"
#include "reliability/support/process_probe.h"
#include "reliability/support/scale_stream.h"

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLineCount = 600;
constexpr auto kDrainDeadline = 30s;

struct NoiseCase {
  const char* name;
  Noise noise;
  std::size_t largestFragment;
};

struct Stream {
  std::string bytes;
  std::set<std::string> wholeNets;  // lines known to have gone out whole, LF included
};

Stream makeStream(const Noise& noise, unsigned seed) {
  Stream stream;
  NoisyLines lines(noise, seed);
  bool previousEnded = true;
  for (std::uint32_t serial = 1; serial <= kLineCount; ++serial) {
    const NoisyLine line = lines.line(serial);
    if (line.intact && line.endsWithLf && previousEnded) stream.wholeNets.insert(netText(serial));
    previousEnded = line.endsWithLf;
    stream.bytes += line.bytes;
  }
  // A clean last line, so the final reading is known.
  stream.bytes += weightLine(kLineCount + 1) + "\n";
  if (previousEnded) stream.wholeNets.insert(netText(kLineCount + 1));
  return stream;
}

// Fragments of random size, as a real line delivers them.
void sendInFragments(PtyPair& scale, const std::string& bytes, std::size_t largest, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> size(1, largest);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = std::min(size(random), bytes.size() - at);
    ASSERT_TRUE(scale.send(std::string_view(bytes).substr(at, length)));
    at += length;
  }
}

class NoisyLineTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoisyLineTest, WholeLinesDecodeOnceAndNoGarbageIsRead) {
  const unsigned seed = static_cast<unsigned>(settingFromEnvironment("PONDRIX_NOISE_SEED", 20240611));
  SCOPED_TRACE("PONDRIX_NOISE_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const Stream stream = makeStream(GetParam().noise, seed);
  const std::vector<std::string> expectedNets = weightNetsIn(stream.bytes);
  const std::vector<std::string> inOrder = readingsIn(stream.bytes);
  const std::set<std::string> acceptable(inOrder.begin(), inOrder.end());

  ScratchDir logs;
  Library library(logs.path());
  PtyPair scale;
  ASSERT_EQ(library.connection().openDevice(scale.devicePath(), kBaudRate), 1);

  std::atomic<bool> sending{true};
  std::set<std::string> seen;
  std::thread host([&] {
    while (sending) {
      const std::string reading = currentReading(library);
      if (!reading.empty()) seen.insert(reading);
    }
  });
  sendInFragments(scale, stream.bytes, GetParam().largestFragment, random);
  const bool drained =
      eventually([&] { return loggedNets(logs.path()).size() >= expectedNets.size(); }, kDrainDeadline);
  sending = false;
  host.join();
  finishWithin(5s, "closing", [&] { library.connection().close(); });

  EXPECT_TRUE(drained) << "logged " << loggedNets(logs.path()).size() << " of " << expectedNets.size();
  const std::vector<std::string> logged = loggedNets(logs.path());
  EXPECT_EQ(logged, expectedNets);
  const std::set<std::string> loggedSet(logged.begin(), logged.end());
  for (const std::string& net : stream.wholeNets)
    EXPECT_EQ(loggedSet.count(net), 1u) << "whole line lost: " << net;
  for (const std::string& reading : seen)
    EXPECT_EQ(acceptable.count(reading), 1u) << "garbage read: " << reading;
  EXPECT_EQ(currentReading(library), inOrder.back());
  // The noise must have been real for the test to mean anything.
  std::string clean;
  for (std::uint32_t serial = 1; serial <= kLineCount + 1; ++serial) clean += weightLine(serial) + "\n";
  EXPECT_NE(stream.bytes, clean) << "no noise was sent";
}

INSTANTIATE_TEST_SUITE_P(Noise, NoisyLineTest,
                         // Rates: noise between lines, fragments, dropped LF, overlong runs, NUL inside.
                         ::testing::Values(NoiseCase{"BetweenLines", Noise{0.3, 0, 0, 0, 0}, 64},
                                           NoiseCase{"InsideLines", Noise{0, 0, 0, 0, 0.3}, 64},
                                           NoiseCase{"DroppedLf", Noise{0, 0, 0.2, 0, 0}, 64},
                                           NoiseCase{"Overlong", Noise{0, 0, 0, 0.1, 0}, 64},
                                           NoiseCase{"ByteByByte", Noise{0.1, 0, 0.1, 0.05, 0.1}, 1},
                                           NoiseCase{"Everything", Noise{0.2, 0, 0.1, 0.1, 0.2}, 512}),
                         [](const ::testing::TestParamInfo<NoiseCase>& noiseCase) {
                           return noiseCase.param.name;
                         });

}  // namespace
}  // namespace pondrix::reliability
