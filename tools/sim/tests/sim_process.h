// The built pondrix-sim executable as a child process of a test, through
// the kit's child process: started with its arguments, stdout and stderr on
// pipes. The CLI's tests use it too.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace pondrix::sim::test {

inline ChildProcess startSim(const std::vector<std::string>& arguments) {
  return ChildProcess::program(PONDRIX_SIM_PATH, arguments, {});
}

// The sim's tests' view of it: lines read one by one, stderr read while
// it runs (for as long as `kDrain`, or to its end).
class SimProcess {
 public:
  // Starts the sim with these arguments; throws std::system_error.
  explicit SimProcess(const std::vector<std::string>& arguments) : process_(startSim(arguments)) {}

  // The next stdout line without its newline; nullopt at the deadline or EOF.
  std::optional<std::string> readLine(std::chrono::milliseconds deadline) {
    return process_.readLine(deadline);
  }
  void signal(int number) { process_.signal(number); }
  // The exit code once it has exited, nullopt if it has not by the deadline
  // (or ended by a signal).
  std::optional<int> waitExit(std::chrono::milliseconds deadline) { return process_.waitExit(deadline); }
  // What it wrote to stdout (after the lines read) and stderr.
  std::string restOfStdout() {
    process_.collectUntil(kDrain);
    return process_.takeStdout();
  }
  std::string stderrText() {
    process_.collectUntil(kDrain);
    return process_.stderrText();
  }

 private:
  static constexpr std::chrono::milliseconds kDrain{5000};

  ChildProcess process_;
};

// pondrix-sim in the background, once it has named its device.
class RunningSim {
 public:
  explicit RunningSim(const std::vector<std::string>& arguments, std::chrono::milliseconds start = kStart)
      : process_(startSim(arguments)) {
    device_ = process_.readLine(start).value_or("");
    if (device_.empty()) {
      process_.waitEnd(start);
      throw std::runtime_error("pondrix-sim named no device: " + process_.stderrText());
    }
  }

  const std::string& device() const { return device_; }
  ChildProcess& process() { return process_; }
  // SIGSTOP, SIGCONT, ...: a scale that falls silent or goes away.
  void signal(int number) { process_.signal(number); }
  // SIGTERM and wait: true when it exited 0.
  bool stop() {
    process_.signal(SIGTERM);
    return process_.waitExit(kStop) == 0;
  }

 private:
  static constexpr std::chrono::milliseconds kStart{10000};
  static constexpr std::chrono::milliseconds kStop{20000};

  ChildProcess process_;
  std::string device_;
};

}  // namespace pondrix::sim::test
