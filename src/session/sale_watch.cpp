#include "session/sale_watch.h"

#include <algorithm>

namespace pondrix {

SaleWatch::SaleWatch(std::chrono::milliseconds staleAfter, Clock clock)
    : staleAfter_(staleAfter), clock_(std::move(clock)) {}

void SaleWatch::setRules(SaleRules rules) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    rules_ = std::move(rules);
  }
  changed_.notify_all();
}

// Waiters are woken after the lock is released, so that none wakes only to
// block on it again.
void SaleWatch::observe(const SessionSnapshot& view) {
  const SteadyTime at = clock_();
  {
    std::lock_guard<std::mutex> lock(lock_);
    track_ = advance(rules_, track_, view, at);
  }
  changed_.notify_all();
}

SaleWatch::Answer SaleWatch::waitReady(SteadyTime deadline) const {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    const SteadyTime now = clock_();
    Answer answer = answerLocked(now);
    if (answer.closed || answer.verdict.ready() || now >= deadline) return answer;
    // Time alone ends a settling period, or turns a silent scale stale.
    SteadyTime wakeAt = deadline;
    if (answer.verdict.settlesAt) wakeAt = std::min(wakeAt, *answer.verdict.settlesAt);
    if (track_.lineAt && answer.verdict.reason != SaleReason::NotLive)
      wakeAt = std::min(wakeAt, *track_.lineAt + staleAfter_ + std::chrono::milliseconds(1));
    changed_.wait_until(lock, wakeAt);
  }
}

SaleWatch::Answer SaleWatch::take() {
  std::lock_guard<std::mutex> lock(lock_);
  Answer answer = answerLocked(clock_());
  if (!answer.closed && answer.verdict.ready()) track_ = afterSale(track_);
  return answer;
}

void SaleWatch::close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

// Caller holds the lock.
SaleWatch::Answer SaleWatch::answerLocked(SteadyTime now) const {
  Answer answer;
  answer.closed = closed_;
  answer.verdict = judge(rules_, track_, now, staleAfter_);
  answer.reading = track_.last;
  if (track_.lineAt && answer.reading.age) {
    answer.reading.age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *track_.lineAt);
  }
  if (answer.verdict.reason == SaleReason::NotLive && answer.reading.state == SessionState::Live)
    answer.reading.state = SessionState::Stale;  // silent past the limit, not yet marked
  if (closed_) answer.reading.state = SessionState::Closed;
  return answer;
}

}  // namespace pondrix
