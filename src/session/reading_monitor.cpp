#include "session/reading_monitor.h"

#include "pondrix_session.h"

namespace pondrix {

ReadingMonitor::ReadingMonitor(std::chrono::milliseconds staleAfter, Clock clock)
    : staleAfter_(staleAfter), clock_(std::move(clock)), silenceSince_(clock_()) {
  publishStaleDeadline();
}

// Waiters are woken after the lock is released: woken under it, each would
// wake only to block on the lock again, a second wake-up per line.
std::optional<StateChange> ReadingMonitor::deviceOpened() {
  std::optional<StateChange> change;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (everOpened_) ++reconnects_;
    everOpened_ = true;
    silenceSince_ = clock_();
    noWeight_ = NoWeight::Nothing;
    linesSinceOpen_ = 0;
    change = moveTo(SessionState::Connecting);
    publishStaleDeadline();
  }
  changes_.bump();
  return change;
}

std::optional<StateChange> ReadingMonitor::deviceLost() {
  std::optional<StateChange> change;
  {
    std::lock_guard<std::mutex> lock(lock_);
    change = moveTo(SessionState::Disconnected);
    noWeight_ = NoWeight::None;
    // Whether the lost device acted on it is unknown, and the next one may
    // be another scale.
    settlePending(CommandOutcome::NotConfirmed, PONDRIX_ERR_DISCONNECTED);
  }
  changes_.bump();
  return change;
}

std::optional<StateChange> ReadingMonitor::weightLine(const ReadingValues& values, SessionSnapshot* view) {
  std::optional<StateChange> change;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ == SessionState::Closed) {
      if (view) *view = snapshotLocked(clock_());
      return std::nullopt;
    }
    values_ = values;
    hasWeight_ = true;
    noWeight_ = NoWeight::None;
    ++sequence_;
    ++linesSinceOpen_;
    lastWeightAt_ = clock_();
    silenceSince_ = *lastWeightAt_;
    change = moveTo(SessionState::Live);
    if (pending_ && pending_->written && !pending_->answeredAs && pending_->effect.shownBy(values)) {
      pending_->shown = snapshotLocked(*lastWeightAt_);
      settlePending(CommandOutcome::Confirmed, 0);
    }
    publishStaleDeadline();
    if (view) *view = snapshotLocked(*lastWeightAt_);
  }
  changes_.bump();
  return change;
}

std::shared_ptr<const CommandRecord> ReadingMonitor::commandWriting(const CommandEffect& effect,
                                                                    std::optional<ScaleCommand> answeredAs) {
  auto record = std::make_shared<CommandRecord>(effect);
  record->answeredAs = answeredAs;
  {
    std::lock_guard<std::mutex> lock(lock_);
    settlePending(CommandOutcome::Superseded, 0);
    if (state_ == SessionState::Closed) {
      record->outcome = CommandOutcome::Refused;
      record->error = PONDRIX_ERR_CLOSED;
    } else if (effect.showable()) {
      pending_ = record;
    }
    last_ = record;
  }
  changes_.bump();
  return record;
}

void ReadingMonitor::commandWritten(const std::shared_ptr<const CommandRecord>& command) {
  std::lock_guard<std::mutex> lock(lock_);
  recordOf(command).written = true;
}

void ReadingMonitor::commandFailed(const std::shared_ptr<const CommandRecord>& command, int error) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    CommandRecord& record = recordOf(command);
    if (record.outcome == CommandOutcome::Pending) {
      record.outcome = CommandOutcome::Refused;
      record.error = error;
    }
    if (pending_ == command) pending_.reset();
  }
  changes_.bump();
}

std::shared_ptr<const CommandRecord> ReadingMonitor::commandRefused(int error) {
  auto record = std::make_shared<CommandRecord>(CommandEffect::unseen());
  record->outcome = CommandOutcome::Refused;
  record->error = error;
  std::lock_guard<std::mutex> lock(lock_);
  last_ = record;
  return record;
}

std::shared_ptr<const CommandRecord> ReadingMonitor::lastCommand() const {
  std::lock_guard<std::mutex> lock(lock_);
  return last_;
}

CommandOutcome ReadingMonitor::waitForOutcome(const std::shared_ptr<const CommandRecord>& command,
                                              SteadyTime deadline, SessionSnapshot& out) const {
  // Read under the lock waitFor holds while it calls this.
  const auto decided = [&](const SessionSnapshot&) { return command->outcome != CommandOutcome::Pending; };
  waitFor(decided, deadline, out);
  std::lock_guard<std::mutex> lock(lock_);
  if (command->outcome == CommandOutcome::Confirmed) out = command->shown;
  return command->outcome;
}

// Caller holds the lock. Settles the command waiting for its effect, if any.
void ReadingMonitor::settlePending(CommandOutcome outcome, int error) {
  if (!pending_) return;
  pending_->outcome = outcome;
  pending_->error = error;
  pending_.reset();
}

// Caller holds the lock. Every record was made here, mutable; callers see
// it as const so that only the monitor decides an outcome.
CommandRecord& ReadingMonitor::recordOf(const std::shared_ptr<const CommandRecord>& command) {
  return const_cast<CommandRecord&>(*command);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

void ReadingMonitor::commandAnswered(std::optional<ScaleCommand> answers, bool refused,
                                     const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    replyLine();
    const bool answersPending = pending_ && pending_->written && pending_->answeredAs &&
                                (!answers || *answers == *pending_->answeredAs);
    if (answersPending) {
      if (refused) {
        pending_->scaleReason = reason;
        settlePending(CommandOutcome::Refused, PONDRIX_ERR_SCALE_REFUSED);
      } else {
        pending_->shown = snapshotLocked(clock_());
        settlePending(CommandOutcome::Confirmed, 0);
      }
    }
  }
  changes_.bump();
}

void ReadingMonitor::identificationLine() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++identifications_;
    replyLine();
  }
  changes_.bump();
}

void ReadingMonitor::settingsLine() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++settingsReplies_;
    replyLine();
  }
  changes_.bump();
}

// Caller holds the lock. A scale that answers but sends no weights is not
// streaming; lines that do not decode say more, so they are not overruled.
void ReadingMonitor::replyLine() {
  ++linesSinceOpen_;
  if (noWeight_ == NoWeight::Nothing || noWeight_ == NoWeight::NoLineEnd) noWeight_ = NoWeight::RepliesOnly;
}

// No waiter waits for these: they only change what a failed wait says.
void ReadingMonitor::undecodableLine() {
  std::lock_guard<std::mutex> lock(lock_);
  ++linesSinceOpen_;
  if (noWeight_ != NoWeight::None) noWeight_ = NoWeight::Undecodable;
}

void ReadingMonitor::bytesArrived() {
  std::lock_guard<std::mutex> lock(lock_);
  if (noWeight_ == NoWeight::Nothing) noWeight_ = NoWeight::NoLineEnd;
}

std::optional<StateChange> ReadingMonitor::checkStale() {
  const SteadyTime::rep deadline = staleDeadline_.load(std::memory_order_relaxed);
  if (deadline == kNoDeadline || clock_().time_since_epoch().count() <= deadline) return std::nullopt;
  std::optional<StateChange> change;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!staleAt(clock_())) return std::nullopt;
    change = moveTo(SessionState::Stale);
  }
  changes_.bump();
  return change;
}

std::optional<std::chrono::milliseconds> ReadingMonitor::untilStale() const {
  const SteadyTime::rep deadline = staleDeadline_.load(std::memory_order_relaxed);
  if (deadline == kNoDeadline) return std::nullopt;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(SteadyTime(SteadyTime::duration(deadline)) - clock_());
  return left.count() > 0 ? left + std::chrono::milliseconds(1) : std::chrono::milliseconds(1);
}

void ReadingMonitor::close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    moveTo(SessionState::Closed);
    settlePending(CommandOutcome::NotConfirmed, PONDRIX_ERR_CLOSED);
  }
  changes_.bump();
}

SessionSnapshot ReadingMonitor::snapshot() const {
  std::unique_lock<std::mutex> lock(lock_, std::defer_lock);
  lockBriefly(lock);
  return snapshotLocked(clock_());
}

// The reader takes a snapshot just after a line wakes the waiters, which
// take theirs: the lock is held for a copy, so a short spin beats a sleep,
// which would cost both threads a futex call.
void ReadingMonitor::lockBriefly(std::unique_lock<std::mutex>& lock) {
  constexpr int kSpins = 256;
  for (int i = 0; i < kSpins; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

bool ReadingMonitor::waitFor(const std::function<bool(const SessionSnapshot&)>& met, SteadyTime deadline,
                             SessionSnapshot& out) const {
  for (;;) {
    std::uint32_t seen = 0;
    SteadyTime wakeAt = deadline;
    {
      std::unique_lock<std::mutex> lock(lock_, std::defer_lock);
      lockBriefly(lock);
      seen = changes_.current();
      const SteadyTime at = clock_();
      out = snapshotLocked(at);
      if (out.state == SessionState::Closed) return false;
      if (met(out)) return true;
      if (at >= deadline) return false;
      // A session may turn stale while nobody reports anything: wake for that too.
      if ((state_ == SessionState::Live || state_ == SessionState::Connecting) && !staleAt(at)) {
        wakeAt = std::min(deadline, silenceSince_ + staleAfter_ + std::chrono::milliseconds(1));
      }
    }
    changes_.waitWhile(seen, wakeAt);
  }
}

// Caller holds the lock.
std::optional<StateChange> ReadingMonitor::moveTo(SessionState next) {
  if (state_ == next || state_ == SessionState::Closed) return std::nullopt;
  const StateChange change{state_, next};
  state_ = next;
  publishStaleDeadline();
  return change;
}

// Caller holds the lock.
void ReadingMonitor::publishStaleDeadline() {
  const bool measuring = state_ == SessionState::Live || state_ == SessionState::Connecting;
  staleDeadline_.store(measuring ? (silenceSince_ + staleAfter_).time_since_epoch().count() : kNoDeadline,
                       std::memory_order_relaxed);
}

bool ReadingMonitor::staleAt(SteadyTime at) const {
  const bool measuring = state_ == SessionState::Live || state_ == SessionState::Connecting;
  return measuring && at - silenceSince_ > staleAfter_;
}

SessionSnapshot ReadingMonitor::snapshotLocked(SteadyTime at) const {
  SessionSnapshot view;
  view.state = staleAt(at) ? SessionState::Stale : state_;
  view.values = values_;
  view.hasWeight = hasWeight_;
  view.sequence = sequence_;
  if (lastWeightAt_) view.age = std::chrono::duration_cast<std::chrono::milliseconds>(at - *lastWeightAt_);
  view.identifications = identifications_;
  view.settingsReplies = settingsReplies_;
  view.reconnects = reconnects_;
  view.noWeight = noWeight_;
  view.linesSinceOpen = linesSinceOpen_;
  return view;
}

}  // namespace pondrix
