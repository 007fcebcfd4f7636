/*
 * Finds the simulator, runs it as a child and takes the first line it prints as the device name.
 * startSim() launches the child, the constructor waits for that line up to the limit, and a failed
 * launch or a missing line becomes a UserError. From then on stop() ends the child, either called
 * directly or from the destructor.
 */
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "cli/sim_process.h"
#include "cli/user_error.h"
#include "common/child_process.h"

namespace pondrix::cli {
namespace {

constexpr const char* kSimName = "pondrix-sim";
constexpr std::chrono::milliseconds kStopPatience{3000};

std::string ownFolder() {
  char path[4096] = {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/'));
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

struct SimProcess::Child {
  ChildProcess process;
};

namespace {

// The sim's complaints reach the user directly, on this process's stderr.
std::unique_ptr<SimProcess::Child> startSim(const std::string& program,
                                            const std::vector<std::string>& arguments) {
  try {
    return std::make_unique<SimProcess::Child>(
        SimProcess::Child{ChildProcess::program(program, arguments, {"", false})});
  } catch (const std::system_error&) {
    throw UserError("Could not start " + program + "; the system is out of processes or descriptors.");
  }
}

}  // namespace

std::string findSim() {
  std::string beside = ownFolder() + "/" + kSimName;
  if (executable(beside)) return beside;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  // An empty PATH entry means the current folder: "/usr/bin::/opt" tries /usr/bin, then ".", then
  // /opt.
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + kSimName;
    if (executable(candidate)) return candidate;
  }
  throw UserError(std::string(kSimName) + " was not found beside pondrix or on PATH; build the tools first.");
}

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit)
    : child_(startSim(program, arguments)) {
  device_ = child_->process.readLine(limit).value_or("");
  if (device_.empty()) {
    // A constructor that throws gets no destructor call, so stop() would not run and the child is
    // ended here.
    child_->process.kill();
    throw UserError(program + " did not name its device.");
  }
}

SimProcess::~SimProcess() { stop(); }

// SIGTERM first, as a user would; a sim that ignores it is killed.
bool SimProcess::stop() { return child_->process.stop(kStopPatience); }

}  // namespace pondrix::cli
