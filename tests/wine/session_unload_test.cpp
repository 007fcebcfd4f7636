// Sessions left open when the host unloads the library or ends: the
// library closes them itself, inside the loader lock or at process exit,
// without a hang or a reader running on in unmapped code.
#include "wine/session_unload_test.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <cstdlib>
#include <iterator>

#include "pondrix_session.h"
#include "wine/host_fixture.h"
#include "wine/streaming_child.h"
#include "wine/test_hooks.h"

namespace pondrix::test {
namespace {

constexpr const char kFreeWithSessionsScenario[] = "free-library-with-sessions-reading";
constexpr const char kExitWithSessionScenario[] = "exit-with-a-session-reading";
constexpr int kSessionUnloads = 20;
constexpr const char* kLingers[] = {"0", "1", "20"};
constexpr std::chrono::milliseconds kAfterUnload = 500ms;
constexpr std::chrono::milliseconds kScenarioLimit = 120s;

enum ChildExit : int {
  kChildPassed = 0,
  kChildNoFunction = 30,
  kChildOpenFailed = 31,
  kChildNoReading = 32,
  kChildFreeFailed = 33,
  kChildStillLoaded = 34,
};

// A session on slot 0's port, known to be reading; left open on purpose.
int openReadingSession(LoadedDll& dll) {
  const std::optional<SessionCalls> calls = sessionCallsOf(dll.module());
  if (!calls) return kChildNoFunction;
  pondrix_options options;
  calls->optionsInit(&options);
  pondrix_scale* scale = nullptr;
  if (calls->open("COM7", &options, &scale, nullptr) != PONDRIX_OK) return kChildOpenFailed;
  pondrix_reading reading;
  calls->readingInit(&reading);
  const int waitMs = static_cast<int>(kDeadline.count());
  if (calls->wait(scale, PONDRIX_WAIT_STABLE, waitMs, &reading) != PONDRIX_OK) return kChildNoReading;
  return kChildPassed;
}

// Each reader lingers after its signal while the library goes, as a
// preempted thread would; one that ran on in the library would fault.
int freeLibraryWithSessionsReading() {
  for (int cycle = 0; cycle < kSessionUnloads; ++cycle) {
    SetEnvironmentVariableA(kLingerAfterBodyDone, kLingers[cycle % std::size(kLingers)]);
    LoadedDll dll(hookedDllPath());
    if (const int failed = openReadingSession(dll)) return failed;
    if (!dll.release()) return kChildFreeFailed;
    if (GetModuleHandleA("Pondrix.dll") != nullptr) return kChildStillLoaded;
  }
  std::this_thread::sleep_for(kAfterUnload);
  return kChildPassed;
}

[[noreturn]] void exitWithASessionReading() {
  LoadedDll dll;
  std::exit(openReadingSession(dll));
}

using SessionUnloadTest = StreamingChildTest;

TEST_F(SessionUnloadTest, FreeLibraryWithSessionsOpenClosesThemWithoutRunningUnmappedCode) {
  const std::optional<DWORD> code = runStreaming(kFreeWithSessionsScenario, kScenarioLimit);
  ASSERT_TRUE(code.has_value()) << "the unloads did not end in time";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed))
      << "0xc0000005: a session reader ran in the unmapped library";
  expectPortUsable();
}

TEST_F(SessionUnloadTest, ProcessExitWithASessionOpenNeitherHangsNorCrashes) {
  const std::optional<DWORD> code = runStreaming(kExitWithSessionScenario, kScenarioLimit);
  ASSERT_TRUE(code.has_value()) << "the process did not end in time";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed));
  expectPortUsable();
}

}  // namespace

std::optional<int> runSessionScenario(const std::string& scenario) {
  if (scenario == kFreeWithSessionsScenario) return freeLibraryWithSessionsReading();
  if (scenario == kExitWithSessionScenario) exitWithASessionReading();
  return std::nullopt;
}

}  // namespace pondrix::test
