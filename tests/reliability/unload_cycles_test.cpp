// A host that loads the library, uses the scale and unloads it again, over
// and over: every cycle must start a fresh reader, end it, unmap the library
// and leave no descriptor or thread behind. The cycles run in a child under
// a deadline, so a hang in any of them fails the test.
// PONDRIX_UNLOAD_CYCLES overrides the count.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "reliability/support/library_probe.h"
#include "reliability/support/process_probe.h"
#include "reliability/support/scale_stream.h"
#include "support/child_run.h"

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr long kDefaultCycles = 100;
constexpr auto kCyclesDeadline = 240s;
constexpr auto kReadingDeadline = 5s;
constexpr auto kLinePause = 5ms;
constexpr const char kLibraryName[] = "libpondrix.so";

// Streams line `serial` until the library reads it.
bool streamUntilRead(HostLibrary& library, PtyPair& scale, std::uint32_t serial) {
  const std::string line = weightLine(serial) + "\n";
  return eventually(
      [&] {
        scale.send(line);
        std::this_thread::sleep_for(kLinePause);
        return currentReading(library) == readingOf(serial);
      },
      kReadingDeadline);
}

void oneCycle(PtyPair& scale, std::uint32_t serial) {
  HostLibrary library(PONDRIX_LIBRARY_PATH);
  ASSERT_EQ(library.OpenDevice(scale.devicePath().c_str(), kBaudRate), 1);
  EXPECT_TRUE(streamUntilRead(library, scale, serial)) << "no reading in cycle " << serial;
  EXPECT_EQ(library.CloseScale(), 1);
  ASSERT_TRUE(library.unload());
  EXPECT_FALSE(isMapped(kLibraryName)) << "still mapped after dlclose in cycle " << serial;
}

TEST(UnloadCycles, LoadOpenStreamCloseUnloadLeavesNothingBehind) {
  const long cycles = settingFromEnvironment("PONDRIX_UNLOAD_CYCLES", kDefaultCycles);
  ScratchDir logs;
  const test::ChildOutcome child = test::runTestInChild(
      [&] {
        const WorkingDirectory inside(logs.path());
        PtyPair scale;
        // The first cycle lets the loader and the runtime set up what they keep.
        oneCycle(scale, 1);
        const std::size_t descriptors = openFileDescriptors();
        const std::size_t threads = runningThreads();
        for (long cycle = 2; cycle <= cycles && !::testing::Test::HasFailure(); ++cycle) {
          oneCycle(scale, static_cast<std::uint32_t>(cycle));
        }
        EXPECT_EQ(openFileDescriptors(), descriptors);
        EXPECT_EQ(runningThreads(), threads);
      },
      kCyclesDeadline);
  ASSERT_TRUE(child.finished) << "the cycles hung; output:\n" << child.out << child.err;
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  // Each cycle's reader decoded and logged its own line.
  const std::vector<std::string> logged = loggedNets(logs.path());
  const std::set<std::string> nets(logged.begin(), logged.end());
  for (long cycle = 1; cycle <= cycles; ++cycle) {
    EXPECT_EQ(nets.count(netText(static_cast<std::uint32_t>(cycle))), 1u)
        << "cycle " << cycle << " logged no weight";
  }
}

}  // namespace
}  // namespace pondrix::reliability
