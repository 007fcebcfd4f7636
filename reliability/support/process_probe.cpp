/*
 * Measures the running process through /proc/self and the CPU clock, and bounds work in time.
 * finishWithin ends the process when a call hangs, runInChild confines a crash or hang to a forked
 * child, and waitFor polls a condition. These three pass their deadline through scaled, so callers
 * give unscaled times.
 */
#include "support/process_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

namespace pondrix::reliability {
namespace {

std::size_t countEntries(const char* directory) {
  std::size_t count = 0;
  DIR* listing = opendir(directory);
  if (listing == nullptr) return 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(listing);
  return count;
}

std::string readAll(int fd) {
  std::string bytes;
  char chunk[4096];
  // The child's writes moved the file offset, which it shares with the parent after fork, so
  // reading must go back to the start.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got = read(fd, chunk, sizeof chunk); got > 0; got = read(fd, chunk, sizeof chunk)) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

int anonymousFile() {
  char name[] = "/tmp/pondrix-child-XXXXXX";
  const int fd = mkstemp(name);
  // The file lives on without a name until its last descriptor closes, so nothing is left in /tmp
  // even if the child is killed.
  unlink(name);
  return fd;
}

constexpr std::chrono::milliseconds kChildPoll{20};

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
  return std::chrono::milliseconds(used.tv_sec * 1000 + used.tv_nsec / 1000000);
}

void finishWithin(std::chrono::milliseconds deadline, const char* what, const std::function<void()>& call) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    call();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a call that finishes before this wait begins, when the notification has
    // already gone by, as well as spurious wakeups.
    if (!finished.wait_for(lock, scaled(deadline), [&] { return done; })) {
      std::fprintf(stderr, "HANG: %s did not return within %lld ms\n", what,
                   static_cast<long long>(scaled(deadline).count()));
      std::fflush(stderr);
      // Skips destructors and exit handlers, which could block on whatever the stuck call holds.
      std::_Exit(3);
    }
  }
  worker.join();
}

bool waitFor(std::chrono::milliseconds deadline, const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + scaled(deadline);
  while (!condition()) {
    // A last look after the deadline catches a condition that came true during the sleep.
    if (std::chrono::steady_clock::now() > until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ChildResult runInChild(std::chrono::milliseconds deadline, const std::function<void()>& body) {
  ChildResult result;
  // Text still buffered at the fork would be copied into the child and show up in its captured
  // output.
  std::fflush(nullptr);
  const int combined = anonymousFile();
  const int errors = anonymousFile();
  const pid_t child = fork();
  if (child == 0) {
    dup2(combined, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    body();
    // _Exit does not promise to flush stdio, so this must come first. Leaving this way keeps the
    // child from returning into the parent's test run.
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto until = std::chrono::steady_clock::now() + scaled(deadline);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      // Reaps the killed child so that no zombie remains; finished stays false and exitCode stays
      // -1.
      waitpid(child, &status, 0);
      result.output = readAll(combined);
      result.errors = readAll(errors);
      close(combined);
      close(errors);
      return result;
    }
    std::this_thread::sleep_for(kChildPoll);
  }
  result.finished = true;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.errors = readAll(errors);
  result.output = readAll(combined) + result.errors;
  close(combined);
  close(errors);
  return result;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds deadline) {
  return deadline * settingFromEnvironment("PONDRIX_DEADLINE_SCALE", 1);
}

long settingFromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  // Zero, negative and non-numeric text give the fallback, so a scale factor cannot turn deadlines
  // into zero.
  return value > 0 ? value : fallback;
}

}  // namespace pondrix::reliability
