// Unloading while the reader runs, and ending the process without
// CloseScale: each in a child process with a deadline, while this side keeps
// the scale streaming. A reader that outlived the library would run unmapped
// code and crash the child; a deadlock would hold it past the deadline.
#include "wine/host_unload_test.h"

#include <gmock/gmock.h>

// tlhelp32.h needs windows.h's types first.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/gbk.h"
#include "support/log_file.h"
#include "wine/host_fixture.h"
#include "wine/session_unload_test.h"
#include "wine/streaming_child.h"
#include "wine/test_hooks.h"

namespace pondrix::test {
namespace {

constexpr const char kFreeLibraryScenario[] = "free-library-while-reading";
constexpr const char kExitScenario[] = "exit-without-close-scale";
constexpr const char kCyclesScenario[] = "load-open-close-unload-cycles";
constexpr const char kPreemptedScenario[] = "free-library-with-the-reader-preempted-after-its-signal";
constexpr const char kStalledExitScenario[] = "exit-with-the-reader-holding-the-port-lock";
constexpr const char kThrowingStartScenario[] = "reader-start-throws-no-std-exception";
constexpr int kCycles = 100;
constexpr int kPreemptedCycles = 60;
// How long the reader sleeps right after its signal, cycle by cycle: a bare
// yield, and well past the moment the library is unmapped.
constexpr const char* kLingers[] = {"0", "1", "20", "100"};
// A cycle takes well under a second; a hang in any of them ends the child.
constexpr std::chrono::milliseconds kCyclesLimit = 180s;
// Long after FreeLibrary for a stray reader to fault on the next line.
constexpr std::chrono::milliseconds kAfterUnload = 500ms;

enum ChildExit : int {
  kChildPassed = 0,
  kChildNoLibrary = 10,
  kChildOpenFailed = 11,
  kChildNoReading = 12,
  kChildFreeFailed = 13,
  kChildUnknownScenario = 14,
  kChildCloseFailed = 15,
  kChildStillLoaded = 16,
  kChildThreadLeaked = 17,
  kChildHandleLeaked = 18,
  kChildNotStalled = 19,
  kChildWrongResult = 21,
};

// Loads the library, opens slot 0's port and waits for a reading, so the
// reader is known to be running.
int openAndRead(LoadedDll& dll) {
  if (dll.api().OpenPort(7, kBaudRate) != 1) return kChildOpenFailed;
  if (!eventually([&] { return dll.api().GetWeightUnit() != nullptr; })) return kChildNoReading;
  return kChildPassed;
}

int freeLibraryWhileReading() {
  LoadedDll dll;
  if (const int failed = openAndRead(dll)) return failed;
  if (!dll.release()) return kChildFreeFailed;
  std::this_thread::sleep_for(kAfterUnload);
  return kChildPassed;
}

std::size_t threadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Where the next handle goes: the lowest free slot of the handle table, so
// it moves up as handles leak. (Wine's GetProcessHandleCount gives 0.)
std::uintptr_t nextHandleSlot() {
  const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(probe);
  return reinterpret_cast<std::uintptr_t>(probe);
}

// One host's whole use of the library: load, open, read, close, unload.
int oneCycle() {
  LoadedDll dll;
  if (const int failed = openAndRead(dll)) return failed;
  if (dll.api().CloseScale() != 1) return kChildCloseFailed;
  if (!dll.release()) return kChildFreeFailed;
  if (GetModuleHandleA("Pondrix.dll") != nullptr) return kChildStillLoaded;
  return kChildPassed;
}

// Wine's loader keeps two handles for every load of a DLL from a file (an
// empty DLL does the same), so the cycles are measured against as many bare
// loads: open, reading and close must add nothing to what loading costs.
int loadOpenCloseUnloadCycles() {
  // The first cycle lets Wine set up what it sets up once.
  if (const int failed = oneCycle()) return failed;
  const std::size_t threads = threadsOfThisProcess();
  const std::uintptr_t start = nextHandleSlot();
  for (int load = 1; load < kCycles; ++load) LoadedDll bare;
  const std::uintptr_t afterBareLoads = nextHandleSlot();
  for (int cycle = 1; cycle < kCycles; ++cycle) {
    if (const int failed = oneCycle()) return failed;
  }
  if (threadsOfThisProcess() != threads) return kChildThreadLeaked;
  if (nextHandleSlot() - afterBareLoads != afterBareLoads - start) return kChildHandleLeaked;
  return kChildPassed;
}

// Each cycle's reader, told to stop by FreeLibrary, signals and then sleeps
// before it goes on, while the library is unloaded under it; a reader that
// ran on in the library would fault in the unmapped code. All of them end.
int freeLibraryWithTheReaderPreempted() {
  const auto oneUnload = [](int cycle) -> int {
    SetEnvironmentVariableA(kLingerAfterBodyDone, kLingers[cycle % std::size(kLingers)]);
    LoadedDll dll(hookedDllPath());
    if (const int failed = openAndRead(dll)) return failed;
    if (!dll.release()) return kChildFreeFailed;
    if (GetModuleHandleA("Pondrix.dll") != nullptr) return kChildStillLoaded;
    return kChildPassed;
  };
  // The first cycle lets Wine set up what it sets up once.
  if (const int failed = oneUnload(0)) return failed;
  std::this_thread::sleep_for(kAfterUnload);
  const std::size_t threads = threadsOfThisProcess();
  for (int cycle = 1; cycle < kPreemptedCycles; ++cycle) {
    if (const int failed = oneUnload(cycle)) return failed;
  }
  if (!eventually([&] { return threadsOfThisProcess() == threads; })) return kChildThreadLeaked;
  std::this_thread::sleep_for(kAfterUnload);
  return kChildPassed;
}

// The process ends while the reader is inside a read, holding the port lock.
[[noreturn]] void exitWithTheReaderHoldingThePortLock() {
  const std::string eventName = "pondrix-stalled-read-" + std::to_string(GetCurrentProcessId());
  const HANDLE stalled = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  SetEnvironmentVariableA(kStallReadEvent, eventName.c_str());
  LoadedDll dll(hookedDllPath());
  if (dll.api().OpenPort(7, kBaudRate) != 1) std::exit(kChildOpenFailed);
  const auto limit = static_cast<DWORD>(kDeadline.count());
  if (!stalled || WaitForSingleObject(stalled, limit) != WAIT_OBJECT_0) std::exit(kChildNotStalled);
  std::exit(kChildPassed);
}

int readerStartThrowsNoStdException() {
  SetEnvironmentVariableA(kThrowAtReaderStart, "1");
  LoadedDll dll(hookedDllPath());
  return dll.api().OpenPort(7, kBaudRate) == 2 ? kChildPassed : kChildWrongResult;
}

[[noreturn]] void exitWithoutCloseScale() {
  // std::exit destroys no local, so the process ends with the library
  // loaded and its reader running.
  LoadedDll dll;
  std::exit(openAndRead(dll));
}

using DllUnloadTest = StreamingChildTest;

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

TEST_F(DllUnloadTest, HundredLoadOpenCloseUnloadCyclesLeaveNothingBehind) {
  // Lines keep coming for the whole run: each cycle's reader must see one.
  const std::optional<DWORD> code = runStreaming(kCyclesScenario, kCyclesLimit, kUnloadLimit);
  ASSERT_TRUE(code.has_value()) << "the cycles did not end within " << kCyclesLimit.count() << " ms";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed));
  const std::vector<std::string> messages = logMessages(dir_.path());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), toGbk("线程开始")), kCycles);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), toGbk("线程关闭成功")), kCycles);
  expectPortUsable();
}

TEST_F(DllUnloadTest, FreeLibraryWithTheReaderPreemptedRightAfterItsSignalNeverRunsUnmappedCode) {
  const std::optional<DWORD> code = runStreaming(kPreemptedScenario, kCyclesLimit, kUnloadLimit);
  ASSERT_TRUE(code.has_value()) << "the unloads did not end within " << kCyclesLimit.count() << " ms";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed)) << "0xc0000005: a reader ran in the unmapped library";
  const std::vector<std::string> messages = logMessages(dir_.path());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), toGbk("线程关闭成功")), kPreemptedCycles);
  expectPortUsable();
}

// Windows ends the process when its exit enters a lock that a killed thread
// owns, before the remaining detach handlers (and the retention sweep) run;
// Wine lets it in, so the test build ends the process on any such entry.
TEST_F(DllUnloadTest, ProcessExitWithTheReaderHoldingThePortLockEndsAndSweeps) {
  namespace fs = std::filesystem;
  dir_.write("log_2020-01-01.log", "old");
  fs::last_write_time(dir_.file("log_2020-01-01.log"), fs::file_time_type::clock::now() - 24h * 6);
  const std::optional<DWORD> code = runStreaming(kStalledExitScenario);
  ASSERT_TRUE(code.has_value()) << "the process did not end within the deadline";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed))
      << kTookPortLockAtExit << ": the exit took the port lock";
  EXPECT_FALSE(dir_.exists("log_2020-01-01.log"));
  const std::vector<std::string> messages = logMessages(dir_.path());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), toGbk("线程关闭成功"));
  expectPortUsable();
}

TEST_F(DllUnloadTest, ReaderStartThatThrowsNoStdExceptionLogsItAndReturnsTwo) {
  const std::optional<DWORD> code = runStreaming(kThrowingStartScenario, kQuiet);
  ASSERT_TRUE(code.has_value()) << "the child did not end within the deadline";
  EXPECT_EQ(*code, static_cast<DWORD>(kChildPassed));
  EXPECT_THAT(logMessages(dir_.path()), ::testing::ElementsAre(toGbk("线程开始"), "Unknown exception"));
  expectPortUsable();
}

}  // namespace

int runChildScenario(const std::string& scenario) {
  if (scenario == kFreeLibraryScenario) return freeLibraryWhileReading();
  if (scenario == kExitScenario) exitWithoutCloseScale();
  if (scenario == kCyclesScenario) return loadOpenCloseUnloadCycles();
  if (scenario == kPreemptedScenario) return freeLibraryWithTheReaderPreempted();
  if (scenario == kStalledExitScenario) exitWithTheReaderHoldingThePortLock();
  if (scenario == kThrowingStartScenario) return readerStartThrowsNoStdException();
  return runSessionScenario(scenario).value_or(kChildUnknownScenario);
}

}  // namespace pondrix::test
