// What a process holds, read from /proc/self, and ways to bound a scenario
// in time so that a hang fails instead of blocking the run.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pondrix::reliability {

std::size_t openFileDescriptors();
std::size_t runningThreads();
// True when a mapped file's path contains `fragment`.
bool isMapped(const std::string& fragment);
// CPU time this process has used so far, all threads.
std::chrono::milliseconds processCpuTime();

// Runs call on its own thread; if it has not returned by the deadline the
// whole process ends with a message (a stuck call cannot be cancelled).
void finishWithin(std::chrono::milliseconds deadline, const char* what, const std::function<void()>& call);

// Polls until condition holds or the deadline passes; returns the last answer.
bool waitFor(std::chrono::milliseconds deadline, const std::function<bool()>& condition);

struct ChildResult {
  bool finished = false;  // false: killed at the deadline
  int exitCode = -1;      // -1 when killed by a signal
  int signal = 0;
  std::string output;     // stdout of the child, then its stderr
  std::string errors;     // stderr alone
};

// Forks; the child runs body with stdout and stderr captured and exits with
// 1 if body recorded a GoogleTest failure, else 0. The parent waits until
// the deadline, then kills it. Call with no other threads running.
ChildResult runInChild(std::chrono::milliseconds deadline, const std::function<void()>& body);

// Deadlines stretch under valgrind and the sanitizers: PONDRIX_DEADLINE_SCALE.
std::chrono::milliseconds scaled(std::chrono::milliseconds deadline);

// A positive integer from the environment, or fallback.
long settingFromEnvironment(const char* name, long fallback);

}  // namespace pondrix::reliability
