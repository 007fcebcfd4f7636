// pondrix-sim as a child process: found beside this executable or on PATH,
// started with a scenario, asked for the device it prints first, and ended
// as a user would end it. On Linux the device is a pseudo-terminal; on
// Windows, which has none, the sim listens on a loopback TCP port and the
// device is its tcp:// address.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pondrix::cli {

// Throws UserError when there is none.
std::string findSim();

class SimProcess {
 public:
  struct Child;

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
  std::unique_ptr<Child> child_;
  std::string device_;
};

}  // namespace pondrix::cli
