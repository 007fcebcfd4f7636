// Programs run by the tests: the CLI to completion with its output
// captured, and the simulated scale in the background.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/tests/sim_process.h"

namespace pondrix::cli::test {

struct Outcome {
  int exitCode = -1;      // -1 when killed by a signal
  bool finished = false;  // false: still running at the deadline, then killed
  std::string out;
  std::string err;
};

// Runs program with arguments in folder, stdin from /dev/null (so nothing
// waits for an answer from whoever runs the tests); a run that outlives the deadline
// is killed and reported unfinished, so a hang fails instead of blocking.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
            std::chrono::seconds deadline = std::chrono::seconds(60));

// pondrix-sim in the background. The device path is its first line.
class Sim {
 public:
  explicit Sim(const std::vector<std::string>& arguments);
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  const std::string& device() const { return device_; }
  // SIGSTOP, SIGCONT, ...: a scale that falls silent or goes away.
  void signal(int number) { process_.signal(number); }
  // SIGTERM and wait: true when it exited 0.
  bool stop();

 private:
  sim::test::SimProcess process_;
  std::string device_;
  bool stopped_ = false;
};

}  // namespace pondrix::cli::test
