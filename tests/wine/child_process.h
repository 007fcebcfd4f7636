// Scenarios that unload the library or end a process run in a child copy of
// this program, so that a deadlock or crash there fails one test instead of
// hanging or killing the whole run.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace pondrix::test {

// argv[1] of a child run; argv[2] names the scenario.
inline constexpr const char kChildFlag[] = "--child";

class ChildProcess {
 public:
  // This program with kChildFlag and `scenario`, in `workingDirectory`.
  ChildProcess(const std::string& scenario, const std::string& workingDirectory);
  // A child still running then is terminated.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True once the child has ended, waiting at most `limit`.
  bool waitFor(std::chrono::milliseconds limit);
  // The exit code once ended; nothing while it runs.
  std::optional<DWORD> exitCode() const;

 private:
  PROCESS_INFORMATION process_{};
};

// Ends this program with a message if it is not dismissed within `limit`:
// guards a step such as FreeLibrary that would otherwise hang the run.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::string what);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  HANDLE dismissed_;
  std::thread thread_;
};

}  // namespace pondrix::test
