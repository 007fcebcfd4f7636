// What one thread of this process has cost, as the kernel counts it: how
// often it was switched out (for a thread that sleeps, how often it woke)
// and its CPU time. Tests bound these as event counts, never as speeds.
#pragma once

#include <pthread.h>
#include <sys/types.h>

namespace pondrix::test {

// The calling thread, in the forms the two counts take.
struct ThreadIdentity {
  pid_t tid = 0;
  pthread_t handle{};
};
ThreadIdentity currentThread();

// Voluntary and involuntary switches so far; -1 when the thread is gone.
long contextSwitchesOf(pid_t tid);
// Voluntary switches only: the times it went to sleep, which a loaded
// machine's preemptions do not add to; -1 when the thread is gone.
long voluntarySwitchesOf(pid_t tid);
// CPU seconds so far; -1 when the thread is gone.
double cpuSecondsOf(pthread_t thread);

}  // namespace pondrix::test
