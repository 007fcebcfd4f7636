#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "session/command_record.h"
#include "session/session_snapshot.h"
#include "session/wake_word.h"

namespace pondrix {

// The session's state machine and the word its waiters sleep on. The
// reader thread reports lines and device events; any thread takes snapshots
// and waits. A live or connecting session whose last line is older than the
// stale limit reads as stale even before the reader marks it.
class ReadingMonitor {
 public:
  using Clock = std::function<SteadyTime()>;

  explicit ReadingMonitor(std::chrono::milliseconds staleAfter, Clock clock = std::chrono::steady_clock::now);

  std::optional<StateChange> deviceOpened();
  std::optional<StateChange> deviceLost();
  // view, when given, receives the snapshot as of this line, taken under
  // the same lock: the reader needs no second look, which would queue it
  // behind the waiters the line wakes.
  std::optional<StateChange> weightLine(const ReadingValues& values, SessionSnapshot* view = nullptr);
  // A weighing command is about to be written: the command still waiting
  // for its effect is superseded, since the scale may act on either and
  // their effects cannot be told apart. Lines are judged for the new one
  // once commandWritten says its bytes went out.
  // answeredAs: the command as a scale that answers its commands names it;
  // only that answer decides it then.
  std::shared_ptr<const CommandRecord> commandWriting(const CommandEffect& effect,
                                                      std::optional<ScaleCommand> answeredAs = std::nullopt);
  void commandWritten(const std::shared_ptr<const CommandRecord>& command);
  // The write failed part-way or not at all: nothing to confirm.
  void commandFailed(const std::shared_ptr<const CommandRecord>& command, int error);
  // Refused before a byte was written: the command in flight stays judged,
  // and a confirmation wait now answers with the refusal.
  std::shared_ptr<const CommandRecord> commandRefused(int error);
  // The last weighing command tried, refused or not; null before any.
  std::shared_ptr<const CommandRecord> lastCommand() const;
  // Waits until the command's outcome is decided or the deadline; returns
  // the outcome (Pending at the deadline or when closed). out receives the
  // reading that confirmed it, or else the last snapshot.
  CommandOutcome waitForOutcome(const std::shared_ptr<const CommandRecord>& command, SteadyTime deadline,
                                SessionSnapshot& out) const;
  // The scale acknowledged (or refused, saying why) `answers`, or the last
  // command written when the frame does not name one. Decides the pending
  // command only when it is the one answered.
  void commandAnswered(std::optional<ScaleCommand> answers, bool refused, const std::string& reason);
  void identificationLine();
  void settingsLine();
  void undecodableLine();
  // The first bytes since the device opened were read, whether or not they
  // ended a line.
  void bytesArrived();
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
  void replyLine();
  void settlePending(CommandOutcome outcome, int error);
  CommandRecord& recordOf(const std::shared_ptr<const CommandRecord>& command);
  SessionSnapshot snapshotLocked(SteadyTime at) const;
  static void lockBriefly(std::unique_lock<std::mutex>& lock);
  bool staleAt(SteadyTime at) const;
  void publishStaleDeadline();

  const std::chrono::milliseconds staleAfter_;
  const Clock clock_;
  mutable std::mutex lock_;
  WakeWord changes_;
  SessionState state_ = SessionState::Connecting;
  ReadingValues values_;
  bool hasWeight_ = false;
  std::uint64_t sequence_ = 0;
  std::uint64_t identifications_ = 0;
  std::uint64_t settingsReplies_ = 0;
  std::uint64_t reconnects_ = 0;
  NoWeight noWeight_ = NoWeight::None;
  std::uint64_t linesSinceOpen_ = 0;
  // Only the last written command is ever pending; last_ may be a later
  // refusal. Records change under lock_ only.
  std::shared_ptr<CommandRecord> pending_;
  std::shared_ptr<CommandRecord> last_;
  bool everOpened_ = false;
  std::optional<SteadyTime> lastWeightAt_;
  SteadyTime silenceSince_;
  // silenceSince_ + staleAfter_ while measuring, else kNoDeadline: the
  // reader's look at it between lines needs no lock. Written under lock_.
  static constexpr SteadyTime::rep kNoDeadline = std::numeric_limits<SteadyTime::rep>::max();
  std::atomic<SteadyTime::rep> staleDeadline_{kNoDeadline};
};

}  // namespace pondrix
