// The adapter is pulled while the scale talks: the library must keep its
// last values, stay idle rather than spin, close promptly, open a fresh line
// afterwards, and leak nothing over many such cycles.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "compat/library.h"
#include "reliability/support/library_probe.h"
#include "reliability/support/process_probe.h"
#include "reliability/support/scale_stream.h"

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr auto kDecodeDeadline = 5s;
constexpr auto kCloseDeadline = 5s;

enum class HangUp { MidLine, MidBatch };

struct HangUpCase {
  const char* name;
  HangUp when;
};

// By name: GoogleTest would otherwise print the raw bytes, padding included,
// which valgrind rightly reports as uninitialised.
void PrintTo(const HangUpCase& hangUp, std::ostream* out) { *out << hangUp.name; }

void sendLines(PtyPair& scale, std::uint32_t first, std::uint32_t last) {
  std::string bytes;
  for (std::uint32_t serial = first; serial <= last; ++serial) bytes += weightLine(serial) + "\n";
  scale.send(bytes);
}

// Sends whole lines first, then hangs up as `when` says; returns the readings
// the library may be left with.
std::set<std::string> streamAndHangUp(Library& library, PtyPair& scale, HangUp when, std::uint32_t base) {
  sendLines(scale, base + 1, base + 3);
  EXPECT_TRUE(waitForReading(library, readingOf(base + 3), kDecodeDeadline));
  std::set<std::string> possible = {readingOf(base + 3)};
  if (when == HangUp::MidLine) {
    scale.send(weightLine(base + 4).substr(0, 17));
  } else {
    // Hundreds of lines in flight: the reader is inside a batch when the
    // line goes dead.
    sendLines(scale, base + 4, base + 300);
    for (std::uint32_t serial = base + 4; serial <= base + 300; ++serial) possible.insert(readingOf(serial));
  }
  scale.hangUp();
  return possible;
}

class UnplugTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(UnplugTest, KeepsLastValuesStaysIdleAndReopens) {
  ScratchDir logs;
  Library library(logs.path());
  PtyPair scale;
  ASSERT_EQ(library.connection().openDevice(scale.devicePath(), kBaudRate), 1);
  const std::set<std::string> possible = streamAndHangUp(library, scale, GetParam().when, 0);

  std::this_thread::sleep_for(scaled(200ms));
  const std::string left = currentReading(library);
  EXPECT_EQ(possible.count(left), 1u) << "reading after hang-up: " << left;

  // A reader that spins on the dead line would burn a whole core here.
  const auto cpuBefore = processCpuTime();
  std::this_thread::sleep_for(1s);
  EXPECT_LT((processCpuTime() - cpuBefore).count(), 500) << "CPU ms used in 1 s on a dead line";

  EXPECT_EQ(currentReading(library), left);
  EXPECT_NE(library.readings().tareValue(), nullptr);
  EXPECT_STREQ(library.readings().weightUnit(), "kg");
  EXPECT_TRUE(library.readings().isStable());
  finishWithin(kCloseDeadline, "a command on a dead line",
               [&] { EXPECT_FALSE(library.commands().send("Z4\r\n")); });
  finishWithin(kCloseDeadline, "closing a dead line", [&] { library.connection().close(); });
  EXPECT_EQ(currentReading(library), left) << "closing must not clear the stored values";

  PtyPair fresh;
  ASSERT_EQ(library.connection().openDevice(fresh.devicePath(), kBaudRate), 1);
  sendLines(fresh, 1000, 1001);
  EXPECT_TRUE(waitForReading(library, readingOf(1001), kDecodeDeadline));
  finishWithin(kCloseDeadline, "closing a live line", [&] { library.connection().close(); });
}

INSTANTIATE_TEST_SUITE_P(HangUps, UnplugTest,
                         ::testing::Values(HangUpCase{"MidLine", HangUp::MidLine},
                                           HangUpCase{"MidBatch", HangUp::MidBatch}),
                         [](const ::testing::TestParamInfo<HangUpCase>& hangUp) {
                           return hangUp.param.name;
                         });

// PONDRIX_UNPLUG_CYCLES overrides the count.
TEST(UnplugCycles, LeakNoDescriptorOrThread) {
  const long cycles = settingFromEnvironment("PONDRIX_UNPLUG_CYCLES", 200);
  ScratchDir logs;
  Library library(logs.path());
  const auto runCycle = [&](long cycle) {
    PtyPair scale;
    ASSERT_EQ(library.connection().openDevice(scale.devicePath(), kBaudRate), 1) << "cycle " << cycle;
    const HangUp when = cycle % 2 == 0 ? HangUp::MidLine : HangUp::MidBatch;
    streamAndHangUp(library, scale, when, static_cast<std::uint32_t>(cycle) * 1000);
    finishWithin(kCloseDeadline, "closing after a hang-up", [&] { library.connection().close(); });
  };
  // One cycle first: runtimes start helper threads of their own on first
  // use (ThreadSanitizer does), which are not the library's.
  runCycle(0);
  ASSERT_FALSE(HasFailure());
  const std::size_t descriptors = openFileDescriptors();
  const std::size_t threads = runningThreads();
  for (long cycle = 0; cycle < cycles; ++cycle) {
    runCycle(cycle);
    ASSERT_FALSE(HasFailure()) << "cycle " << cycle;
  }
  EXPECT_EQ(openFileDescriptors(), descriptors);
  EXPECT_EQ(runningThreads(), threads);
}

}  // namespace
}  // namespace pondrix::reliability
