// The POSIX half of the support: the process figures.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "bench_support.h"

namespace pondrix::bench {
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
