#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "sim_process.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSimName = "pondrix-sim";
constexpr std::chrono::milliseconds kStopPatience{3000};
constexpr std::chrono::milliseconds kReapStep{20};

std::string ownFolder() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/'));
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

[[noreturn]] void execChild(int output, const std::string& program, const std::vector<std::string>& arguments) {
  dup2(output, STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string findSim() {
  const std::string beside = ownFolder() + "/" + kSimName;
  if (executable(beside)) return beside;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + kSimName;
    if (executable(candidate)) return candidate;
  }
  throw UserError(std::string(kSimName) + " was not found beside pondrix or on PATH; build the tools first.");
}

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw UserError("Could not start " + program + ": no pipe.");
  output_.reset(ends[0]);
  UniqueFd childOutput(ends[1]);
  pid_ = fork();
  if (pid_ == 0) execChild(childOutput.get(), program, arguments);
  childOutput.reset();
  if (pid_ < 0) throw UserError("Could not start " + program + ".");
  device_ = readFirstLine(limit);
  if (device_.empty()) {
    stop();
    throw UserError(program + " did not name its device.");
  }
}

SimProcess::~SimProcess() { stop(); }

std::string SimProcess::readFirstLine(std::chrono::milliseconds limit) {
  std::string line;
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd entry{output_.get(), POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
    char byte = 0;
    const ssize_t got = read(output_.get(), &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    if (byte == '\n') return line;
    line += byte;
  }
}

// SIGTERM first, as a user would; a sim that ignores it is killed.
bool SimProcess::stop() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  const Clock::time_point end = Clock::now() + kStopPatience;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(kReapStep);
  }
  if (reaped == 0) {
    kill(pid_, SIGKILL);
    reaped = waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return reaped > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pondrix::cli
