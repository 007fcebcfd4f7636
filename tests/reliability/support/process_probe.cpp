/*
 * Measures the process through /proc/self and its CPU clock, and runs a call on a worker thread
 * while the caller waits with a time limit.
 */
#include "reliability/support/process_probe.h"

#include <dirent.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/waiting.h"

namespace pondrix::reliability {
namespace {

std::size_t countEntries(const char* directory) {
  std::size_t count = 0;
  DIR* listing = opendir(directory);
  // A directory that cannot be opened counts as zero entries.
  if (listing == nullptr) return 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(listing);
  return count;
}

}  // namespace

// The listing itself holds one descriptor while it is read.
std::size_t openFileDescriptors() { return countEntries("/proc/self/fd") - 1; }

std::size_t runningThreads() { return countEntries("/proc/self/task"); }

bool isMapped(const std::string& fragment) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::chrono::milliseconds processCpuTime() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
  return std::chrono::milliseconds(used.tv_sec * 1000 + used.tv_nsec / 1000000);
}

void finishWithin(std::chrono::milliseconds deadline, const char* what, const std::function<void()>& call) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    call();
    // done changes under the mutex and the wait tests it first, so a call that returns before the
    // wait begins is not missed.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, scaled(deadline), [&] { return done; })) {
      std::fprintf(stderr, "HANG: %s did not return within %lld ms\n", what,
                   static_cast<long long>(scaled(deadline).count()));
      std::fflush(stderr);
      // Leaves at once without destructors: joining the stuck worker would block, and destroying
      // it unjoined would call std::terminate.
      std::_Exit(3);
    }
  }
  worker.join();
}

}  // namespace pondrix::reliability
