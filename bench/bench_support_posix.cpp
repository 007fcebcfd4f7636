// The POSIX half of the support: the pty, the log files and the process
// figures.
#include "bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace pondrix::bench {
namespace {

constexpr int kFullWaitMs = 100;

}  // namespace

ScalePty::ScalePty() {
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
}

ScalePty::~ScalePty() {
  close(master_);
  close(slave_);
}

unsigned ScalePty::send(std::string_view bytes) {
  unsigned fullTimes = 0;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      ++fullTimes;
      pollfd entry{master_, POLLOUT, 0};
      poll(&entry, 1, kFullWaitMs);
    } else if (!(written < 0 && errno == EINTR)) {
      throw std::runtime_error("pty write failed");
    }
  }
  return fullTimes;
}

std::vector<std::string> LogFollower::newLines() {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory_.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.rfind("log_", 0) == 0) names.push_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    std::ifstream file(directory_ + name, std::ios::binary);
    if (!file) continue;
    std::streamoff& readUpTo = readUpTo_[name];
    file.seekg(readUpTo);
    for (std::string text; std::getline(file, text);) lines.push_back(text);
    file.clear();
    readUpTo = file.tellg();
  }
  return lines;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

namespace {

// Calls `each` with the path of every thread of the process but the caller.
template <typename Each>
void forOtherThreads(Each each) {
  const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.' || entry->d_name == self) continue;
    each(std::string("/proc/self/task/") + entry->d_name);
  }
  closedir(tasks);
}

}  // namespace

long contextSwitchesOfOtherThreads() {
  long total = 0;
  forOtherThreads([&](const std::string& task) {
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
      }
    }
  });
  return total;
}

double cpuSecondsOfOtherThreads() {
  double total = 0;
  forOtherThreads([&](const std::string& task) {
    std::ifstream schedstat(task + "/schedstat");
    double runNanoseconds = 0;
    if (schedstat >> runNanoseconds) total += runNanoseconds / 1e9;
  });
  return total;
}

}  // namespace pondrix::bench
