// What a process holds, read from /proc/self, and a bound on a call that
// may hang, so that a hang fails instead of blocking the run.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "support/waiting.h"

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

// The kit's deadline wait and environment settings.
using test::eventually;
using test::scaled;
using test::settingFromEnvironment;

}  // namespace pondrix::reliability
