// The built pondrix-sim executable as a child process, its stdout and
// stderr on pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace pondrix::sim::test {

class SimProcess {
 public:
  // Starts the sim with these arguments; throws std::runtime_error.
  explicit SimProcess(const std::vector<std::string>& arguments);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The next stdout line without its newline; nullopt at the deadline or EOF.
  std::optional<std::string> readLine(std::chrono::milliseconds deadline);
  void signal(int number);
  // The exit code once it has exited, nullopt if it has not by the deadline
  // (or ended by a signal).
  std::optional<int> waitExit(std::chrono::milliseconds deadline);
  // What it wrote to stdout (after the lines read) and stderr, once exited.
  std::string restOfStdout();
  std::string stderrText();

 private:
  void drain(int fd, std::string& into, std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  bool exited_ = false;
  UniqueFd out_;
  UniqueFd err_;
  std::string outBuffer_;
  std::string errBuffer_;
};

}  // namespace pondrix::sim::test
