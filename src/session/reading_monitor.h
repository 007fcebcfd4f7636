#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "session/command_effect.h"
#include "session/reading_values.h"

namespace pondrix {

enum class SessionState { Connecting = 0, Live = 1, Stale = 2, Disconnected = 3, Closed = 4 };

using SteadyTime = std::chrono::steady_clock::time_point;

// What a session knows at one instant: the last weight line's fields, how
// old they are and whether anyone is still measuring.
struct SessionSnapshot {
  SessionState state = SessionState::Connecting;
  ReadingValues values;
  bool hasWeight = false;
  std::uint64_t sequence = 0;  // weight lines since open
  std::optional<std::chrono::milliseconds> age;
  std::uint64_t identifications = 0;  // identification replies since open
  std::uint64_t settingsReplies = 0;
  std::uint64_t reconnects = 0;
  std::uint64_t lastCommand = 0;       // weighing commands written since open
  bool lastCommandShowable = false;    // a weight line can show its effect
  std::uint64_t confirmedCommand = 0;  // the last one a later weight line showed
};

// A state change, for the session's notifications.
struct StateChange {
  SessionState previous;
  SessionState current;
};

// The session's state machine and the condition its waiters sleep on. The
// reader thread reports lines and device events; any thread takes snapshots
// and waits. A live or connecting session whose last line is older than the
// stale limit reads as stale even before the reader marks it.
class ReadingMonitor {
 public:
  using Clock = std::function<SteadyTime()>;

  explicit ReadingMonitor(std::chrono::milliseconds staleAfter, Clock clock = std::chrono::steady_clock::now);

  std::optional<StateChange> deviceOpened();
  std::optional<StateChange> deviceLost();
  std::optional<StateChange> weightLine(const ReadingValues& values);
  // A weighing command's bytes were written; the weight lines from now on
  // are looked at for its effect until one shows it or the device is lost.
  void commandWritten(const CommandEffect& effect);
  void identificationLine();
  void settingsLine();
  // Marks stale when the limit has passed; the change, if any. Takes no
  // lock before the limit.
  std::optional<StateChange> checkStale();
  // How long until the session turns stale; nullopt when it cannot. Takes
  // no lock.
  std::optional<std::chrono::milliseconds> untilStale() const;
  void close();

  SessionSnapshot snapshot() const;
  // Waits until met(snapshot) or the deadline; false on timeout. Returns at
  // once when closed. out receives the last snapshot either way.
  bool waitFor(const std::function<bool(const SessionSnapshot&)>& met, SteadyTime deadline,
               SessionSnapshot& out) const;
  SteadyTime now() const { return clock_(); }

 private:
  std::optional<StateChange> moveTo(SessionState next);
  SessionSnapshot snapshotLocked(SteadyTime at) const;
  bool staleAt(SteadyTime at) const;
  void publishStaleDeadline();

  const std::chrono::milliseconds staleAfter_;
  const Clock clock_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  SessionState state_ = SessionState::Connecting;
  ReadingValues values_;
  bool hasWeight_ = false;
  std::uint64_t sequence_ = 0;
  std::uint64_t identifications_ = 0;
  std::uint64_t settingsReplies_ = 0;
  std::uint64_t reconnects_ = 0;
  std::uint64_t lastCommand_ = 0;
  std::optional<CommandEffect> pendingEffect_;
  bool lastCommandShowable_ = false;
  std::uint64_t confirmedCommand_ = 0;
  bool everOpened_ = false;
  std::optional<SteadyTime> lastWeightAt_;
  SteadyTime silenceSince_;
  // silenceSince_ + staleAfter_ while measuring, else kNoDeadline: the
  // reader's look at it between lines needs no lock. Written under lock_.
  static constexpr SteadyTime::rep kNoDeadline = std::numeric_limits<SteadyTime::rep>::max();
  std::atomic<SteadyTime::rep> staleDeadline_{kNoDeadline};
};

}  // namespace pondrix
