// The POSIX half of the support: the process figures.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
  // The first two fields are the total size and the resident size, both in pages; an unreadable
  // file leaves 0.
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
    // Skips "." and ".." and the caller's own entry, whose name is its thread id in decimal.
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
      // Matches both the voluntary and the nonvoluntary line, so the two are added. A thread that
      // has ended since the listing has no file to open and adds nothing; two totals compare well
      // only while the same threads live.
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
    // The first field is the time spent running, in nanoseconds.
    if (schedstat >> runNanoseconds) total += runNanoseconds / 1e9;
  });
  return total;
}

}  // namespace pondrix::bench

namespace pondrix::bench {
namespace {

bool tracedNow(long thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The prefix is ten characters long, and the id after it is 0 while nobody traces the thread.
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  return false;
}

}  // namespace

std::vector<long> otherThreadIds() {
  std::vector<long> ids;
  // The 16 characters skipped are "/proc/self/task/"; the id follows.
  forOtherThreads(
      [&](const std::string& task) { ids.push_back(std::strtol(task.c_str() + 16, nullptr, 10)); });
  return ids;
}

long currentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

long ownContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

std::vector<int> allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  // 0 asks about the calling thread, so after pinThread on it the answer is that one core.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  }
  return cores;
}

bool pinThread(long thread, int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(static_cast<pid_t>(thread), sizeof set, &set) == 0;
}

bool SyscallCounter::available() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// Starts strace as a child and waits until the kernel shows a tracer on every listed thread, so
// that calls made after the constructor are counted.
SyscallCounter::SyscallCounter(const std::vector<long>& threads) {
  char pattern[] = "/tmp/pondrix-strace-XXXXXX";
  const int file = mkstemp(pattern);
  if (file < 0) throw std::runtime_error("no scratch file for strace");
  close(file);
  output_ = pattern;
  std::vector<std::string> words = {"strace", "-c", "-qq", "-o", output_};
  for (long thread : threads) {
    words.push_back("-p");
    words.push_back(std::to_string(thread));
  }
  std::vector<char*> argv;  // built before the fork: a child of many threads may not allocate
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  tracer_ = fork();
  if (tracer_ == 0) {
    execvp("strace", argv.data());
    // _exit leaves out the exit handlers and buffered output copied from the parent, which must
    // run once, in the parent. If exec failed, no tracer appears and the wait below times out.
    _exit(127);
  }
  const auto end = Clock::now() + std::chrono::seconds(5);
  for (long thread : threads) {
    while (!tracedNow(thread)) {
      if (Clock::now() > end) throw std::runtime_error("strace did not attach");
      usleep(1000);
    }
  }
}

SyscallCounter::~SyscallCounter() {
  if (tracer_ > 0) stop();
  if (!output_.empty()) unlink(output_.c_str());
}

// The summary's rows: % time, seconds, usecs/call, calls, [errors,] name.
std::vector<std::pair<std::string, unsigned long>> SyscallCounter::stop() {
  std::vector<std::pair<std::string, unsigned long>> calls;
  if (tracer_ <= 0) return calls;
  // SIGINT makes strace detach and write its summary; the wait makes sure the file is complete
  // before it is read.
  kill(tracer_, SIGINT);
  int status = 0;
  waitpid(tracer_, &status, 0);
  // Makes a second stop(), such as the destructor's, return at once instead of signalling an id
  // that may belong to another process by then.
  tracer_ = -1;
  std::ifstream summary(output_);
  for (std::string line; std::getline(summary, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // Keeps the rows that start with a percentage, dropping the heading and the dashed rules. The
    // errors column may be blank, so the name is taken from the end: "50.00 0.000100 5 20 read"
    // gives read, 20.
    if (words.size() < 5 || words[0].find('.') == std::string::npos) continue;
    calls.emplace_back(words.back(), std::strtoul(words[3].c_str(), nullptr, 10));
  }
  return calls;
}

}  // namespace pondrix::bench
