/*
 * Switch counts come from the thread's status file under /proc, CPU time from its POSIX clock. The
 * first needs the kernel's thread id and the second the pthread handle, so currentThread() returns
 * both and must run on the thread to be measured.
 */
#include "support/thread_usage_posix.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

namespace pondrix::test {

ThreadIdentity currentThread() { return {static_cast<pid_t>(syscall(SYS_gettid)), pthread_self()}; }

namespace {

// The sum of the status lines named in names ("voluntary_ctxt_switches").
long switchesOf(pid_t tid, std::initializer_list<const char*> names) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  if (!status) return -1;
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    const std::string name = line.substr(0, line.find(':'));
    for (const char* wanted : names) {
      // Whole names are compared because one counter's name ends with the other's. For
      // "voluntary_ctxt_switches:" the name is 23 long, so parsing starts at 24, past the colon.
      if (name == wanted) total += std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return total;
}

}  // namespace

long contextSwitchesOf(pid_t tid) {
  return switchesOf(tid, {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"});
}

long voluntarySwitchesOf(pid_t tid) { return switchesOf(tid, {"voluntary_ctxt_switches"}); }

double cpuSecondsOf(pthread_t thread) {
  clockid_t clock{};
  timespec used{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace pondrix::test
