/*
 * Runs a scenario in a separate process, and puts a time limit on calls that may hang.
 * ChildProcess owns the process and thread handles and leaves no child running behind it.
 * Watchdog's thread waits on an event that the destructor sets; if the limit passes first, it ends
 * the whole process with code 3.
 */
#include "wine/child_process.h"

#include <cstdio>
#include <stdexcept>

#include "wine/dll_host.h"

namespace pondrix::test {

ChildProcess::ChildProcess(const std::string& scenario, const std::string& workingDirectory) {
  std::string commandLine = "\"" + programPath() + "\" " + kChildFlag + " " + scenario;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // With no program name given, Windows takes it from the command line, where the quotes hold a
  // path with spaces together.
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingDirectory.c_str(), &startup, &process_)) {
    throw std::runtime_error("cannot start child scenario " + scenario);
  }
}

ChildProcess::~ChildProcess() {
  // No exit code normally means the child still runs, so it is ended and waited for before its
  // handles close.
  if (!exitCode()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
  return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

std::optional<DWORD> ChildProcess::exitCode() const {
  DWORD code = 0;
  // Asked first because GetExitCodeProcess also succeeds for a running process, giving
  // STILL_ACTIVE (259) as its code.
  if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) return std::nullopt;
  if (!GetExitCodeProcess(process_.hProcess, &code)) return std::nullopt;
  return code;
}

Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what)
    : dismissed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (!dismissed_) throw std::runtime_error("cannot create watchdog event");
  const HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, running, limit, what = std::move(what)] {
    SetEvent(running);
    if (WaitForSingleObject(dismissed_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "%s did not return within %lld ms; ending the run\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Not ExitProcess: a hung FreeLibrary holds the loader lock it needs.
    TerminateProcess(GetCurrentProcess(), 3);
  });
  // A thread starts only after the loader has attached it to every module;
  // inside a hung FreeLibrary that would never happen, so wait for it here.
  WaitForSingleObject(running, INFINITE);
  // The thread touches this event only once, before the wait above returns, so it can be closed
  // here.
  CloseHandle(running);
}

// The order matters: the event wakes the thread, the join waits until it has finished with the
// handle, and only then is the handle closed.
Watchdog::~Watchdog() {
  SetEvent(dismissed_);
  thread_.join();
  CloseHandle(dismissed_);
}

}  // namespace pondrix::test
