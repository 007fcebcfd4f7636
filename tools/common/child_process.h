// A child process (POSIX) whose standard input is /dev/null and whose
// standard output, and optionally its standard error, arrive on pipes; every
// wait on it has a deadline, so a child that hangs fails its caller instead
// of blocking it. Used by the tool that starts
// the simulated scale and by every test suite that runs a program or a
// scenario in a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace pondrix {

class ChildProcess {
 public:
  struct Options {
    std::string folder;         // working directory of the child, "" for this one's
    bool captureStderr = true;  // false: the child writes to this process's stderr
  };

  // Runs `body` in a forked copy of this process; the child exits with what
  // it returns, or with 125 when it throws (what it threw goes to its
  // stderr), and never returns into the caller's code. Throws
  // std::system_error when the process cannot be made.
  ChildProcess(const std::function<int()>& body, const Options& options);
  // Executes `program` with `arguments`; exit code 127 when it cannot.
  static ChildProcess program(const std::string& program, const std::vector<std::string>& arguments,
                              const Options& options);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next stdout line without its newline; nullopt at the deadline or EOF.
  std::optional<std::string> readLine(std::chrono::milliseconds deadline);
  void signal(int number);
  // Waits for the end, collecting its output meanwhile: true once it has ended.
  bool waitEnd(std::chrono::milliseconds deadline);
  // The exit code once it has exited; nullopt while it runs or when a signal
  // ended it.
  std::optional<int> exitCode() const;
  // The signal that ended it, 0 for none.
  int endSignal() const;
  bool ended() const { return ended_; }
  // waitEnd, then the exit code.
  std::optional<int> waitExit(std::chrono::milliseconds deadline);
  // SIGTERM, then SIGKILL once `patience` has passed; true when it exited 0.
  bool stop(std::chrono::milliseconds patience);
  // Kills it now if it still runs, and reaps it.
  void kill();

  // Collects its output until both pipes are at their end or the deadline.
  void collectUntil(std::chrono::milliseconds deadline);

  // What it wrote to stdout beyond the lines read, and to stderr, so far;
  // after waitEnd, all of it.
  std::string takeStdout();
  const std::string& stderrText() const { return err_; }

 private:
  ChildProcess() = default;
  void start(const std::function<int()>& body, const Options& options);
  // Reads what arrives within `wait`; false once both pipes are at EOF.
  bool collect(std::chrono::milliseconds wait);
  bool reap(bool block);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  UniqueFd outPipe_;
  UniqueFd errPipe_;
  std::string out_;
  std::string err_;
};

}  // namespace pondrix
