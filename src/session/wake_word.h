#pragma once

#include <atomic>
#include <cstdint>

#include "session/session_snapshot.h"

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#endif

namespace pondrix {

// What a session's waiters sleep on: a word that every change of the
// reading moves on. A change costs one atomic add, and a system call only
// when someone sleeps; a waiter sleeps only while the word is still the
// one it saw, so no change between its look and its sleep is lost.
//
// Thread safety: any thread may bump or wait, at once.
class WakeWord {
 public:
  // Read under the lock that guards what the waiter looks at, before it looks.
  std::uint32_t current() const { return word_.load(std::memory_order_relaxed); }
  // After the change is made and its lock released: woken under the lock,
  // a waiter would only block on it again.
  void bump();
  // Returns once the word is no longer seen, at until, or spuriously.
  void waitWhile(std::uint32_t seen, SteadyTime until) const;

 private:
  // Both seq_cst: a bump either sees a sleeper coming or is seen by it.
  std::atomic<std::uint32_t> word_{0};
  mutable std::atomic<std::uint32_t> sleepers_{0};
#ifdef _WIN32
  // Windows 7 has no WaitOnAddress: a condition variable, notified only
  // when someone sleeps.
  mutable std::mutex mutex_;
  mutable std::condition_variable moved_;
#endif
};

}  // namespace pondrix
