// The waiters sleep in the kernel on the word itself (a futex), so that a
// change wakes them once, with no mutex of its own to hand over.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "session/wake_word.h"

namespace pondrix {
namespace {

// The word's address as the kernel reads it; std::atomic<std::uint32_t>
// is a plain 32-bit word on every target.
std::uint32_t* address(const std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is 32 bits");
  return const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(&word));  // NOLINT
}

}  // namespace

void WakeWord::bump() {
  word_.fetch_add(1);
  if (sleepers_.load() == 0) return;
  syscall(SYS_futex, address(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, the steady
// clock's own, as the condition variable's wait_until did.
void WakeWord::waitWhile(std::uint32_t seen, SteadyTime until) const {
  const auto since = until.time_since_epoch();
  timespec at{};
  const timespec* limit = nullptr;
  if (until != SteadyTime::max()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    if (at.tv_sec < 0) return;  // long past
    limit = &at;
  }
  sleepers_.fetch_add(1);
  if (word_.load() == seen) {
    syscall(SYS_futex, address(word_), FUTEX_WAIT_BITSET_PRIVATE, seen, limit, nullptr,
            FUTEX_BITSET_MATCH_ANY);
  }
  sleepers_.fetch_sub(1);
}

}  // namespace pondrix
