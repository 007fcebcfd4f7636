#include "session/wake_word.h"

namespace pondrix {

void WakeWord::bump() {
  word_.fetch_add(1);
  if (sleepers_.load() == 0) return;
  // Taken once so that a sleeper that saw the old word is inside its wait.
  { std::lock_guard<std::mutex> lock(mutex_); }
  moved_.notify_all();
}

void WakeWord::waitWhile(std::uint32_t seen, SteadyTime until) const {
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1);
  if (word_.load() == seen) moved_.wait_until(lock, until);
  sleepers_.fetch_sub(1);
}

}  // namespace pondrix
