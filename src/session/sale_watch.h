// The sale rules of one session and what they have seen, shared by the
// reader, which reports each reading, and any thread that asks whether a
// weight may be sold, waits for one or takes one. Its lock is held only to
// advance or judge the track, never while anything else is awaited, so the
// reader is never held up beyond that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "session/sale_rules.h"

namespace pondrix {

class SaleWatch {
 public:
  using Clock = std::function<SteadyTime()>;

  struct Answer {
    SaleVerdict verdict;
    SessionSnapshot reading;  // the reading judged, its age as of the answer
    bool closed = false;
  };

  explicit SaleWatch(std::chrono::milliseconds staleAfter, Clock clock = std::chrono::steady_clock::now);

  void setRules(SaleRules rules);
  // On the reader thread, for each weight line and state change.
  void observe(const SessionSnapshot& view);
  // Waits until the last reading may be sold or the deadline passes; the
  // verdict then says why not.
  Answer waitReady(SteadyTime deadline) const;
  // Arms the interlock when the reading may be sold now; else says why not.
  Answer take();
  // Waiters return closed at once.
  void close();

 private:
  Answer answerLocked(SteadyTime now) const;

  const std::chrono::milliseconds staleAfter_;
  const Clock clock_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  SaleRules rules_;
  SaleTrack track_;
  bool closed_ = false;
};

}  // namespace pondrix
