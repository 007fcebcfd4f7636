// pondrix-sim as a child process (Linux): found beside this executable or
// on PATH, started with a scenario, asked for the device path it prints
// first, and ended with SIGTERM.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace pondrix::cli {

// Throws UserError when there is none.
std::string findSim();

class SimProcess {
 public:
  // Throws UserError when the sim cannot be started or names no device in time.
  SimProcess(const std::string& program, const std::vector<std::string>& arguments,
             std::chrono::milliseconds limit);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& device() const { return device_; }
  // Ends the sim; true when it exited cleanly.
  bool stop();

 private:
  ChildProcess process_;
  std::string device_;
};

}  // namespace pondrix::cli
