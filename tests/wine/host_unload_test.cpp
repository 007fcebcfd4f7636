// Unloading while the reader runs, and ending the process without
// CloseScale: each in a child process with a deadline, while this side keeps
// the scale streaming. A reader that outlived the library would run unmapped
// code and crash the child; a deadlock would hold it past the deadline.
#include <cstdlib>

#include "support/gbk.h"
#include "support/log_file.h"
#include "wine/host_fixture.h"
#include "wine/host_unload_test.h"

namespace pondrix::test {
namespace {

constexpr const char kFreeLibraryScenario[] = "free-library-while-reading";
constexpr const char kExitScenario[] = "exit-without-close-scale";
// Long after FreeLibrary for a stray reader to fault on the next line.
constexpr std::chrono::milliseconds kAfterUnload = 500ms;

enum ChildExit : int {
  kChildPassed = 0,
  kChildNoLibrary = 10,
  kChildOpenFailed = 11,
  kChildNoReading = 12,
  kChildFreeFailed = 13,
  kChildUnknownScenario = 14,
};

// Loads the library, opens slot 0's port and waits for a reading, so the
// reader is known to be running.
int openAndRead(LoadedDll& dll) {
  if (dll.api().OpenPort(7, kBaudRate) != 1) return kChildOpenFailed;
  if (!waitUntil([&] { return dll.api().GetWeightUnit() != nullptr; })) return kChildNoReading;
  return kChildPassed;
}

int freeLibraryWhileReading() {
  LoadedDll dll;
  if (const int failed = openAndRead(dll)) return failed;
  if (!dll.release()) return kChildFreeFailed;
  std::this_thread::sleep_for(kAfterUnload);
  return kChildPassed;
}

[[noreturn]] void exitWithoutCloseScale() {
  // std::exit destroys no local, so the process ends with the library
  // loaded and its reader running.
  LoadedDll dll;
  std::exit(openAndRead(dll));
}

class DllUnloadTest : public DllHostTest {
 protected:
  // Runs the scenario with the scale streaming weight lines until it ends.
  std::optional<DWORD> runStreaming(const char* scenario) {
    ChildProcess child(scenario, dir_.path());
    const std::string line = weightLine("  0.000", "   5.000", "kg", "  G S");
    const auto end = std::chrono::steady_clock::now() + kUnloadLimit;
    while (!child.waitFor(20ms) && std::chrono::steady_clock::now() < end) scale_->send(line);
    const std::optional<DWORD> code = child.exitCode();
    scale_->drain(kQuiet);
    return code;
  }

  // The port the child held opens again here and carries lines.
  void expectPortUsable() {
    openLibraryPort(*scale_);
    sendWeight(*scale_, weightLine("  0.000", "   6.250", "kg", "  G S"), "6.250");
    EXPECT_EQ(api().CloseScale(), 1);
  }
};

TEST_F(DllUnloadTest, FreeLibraryWhileTheReaderRunsStopsItAndReleasesThePort) {
  const std::optional<DWORD> code = runStreaming(kFreeLibraryScenario);
  ASSERT_TRUE(code.has_value()) << "FreeLibrary did not return within the deadline";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed));
  const std::vector<std::string> messages = logMessages(dir_.path());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), toGbk("线程开始"));
  EXPECT_EQ(messages.back(), toGbk("线程关闭成功"));
  expectPortUsable();
}

TEST_F(DllUnloadTest, ProcessExitWithoutCloseScaleNeitherHangsNorCrashes) {
  const std::optional<DWORD> code = runStreaming(kExitScenario);
  ASSERT_TRUE(code.has_value()) << "the process did not end within the deadline";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed));
  expectPortUsable();
}

}  // namespace

int runChildScenario(const std::string& scenario) {
  if (scenario == kFreeLibraryScenario) return freeLibraryWhileReading();
  if (scenario == kExitScenario) exitWithoutCloseScale();
  return kChildUnknownScenario;
}

}  // namespace pondrix::test
