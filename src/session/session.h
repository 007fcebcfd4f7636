#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "device/serial_port.h"
#include "log/daily_log.h"
#include "protocol/scale_protocol.h"
#include "reader/line_drain.h"
#include "reader/reader_thread.h"
#include "session/line_statistics.h"
#include "session/reading_monitor.h"
#include "session/sale_watch.h"
#include "session/session_options.h"

namespace pondrix {

// What the session tells its listener, on the reader thread.
struct SessionEvent {
  enum class Kind { Reading = 1, State = 2 };
  Kind kind;
  SessionState previous;
  const SessionSnapshot& snapshot;
};
using SessionListener = std::function<void(const SessionEvent&)>;

enum class WeighingCommand { Zero, ForceZero, Tare, ZeroPoint, PresetTare, Calibrate, ClearTare };

enum class WaitCondition {
  Next = 0,
  Change = 1,
  Stable = 2,
  StableNonZero = 3,
  Tared = 4,
  Zeroed = 5,
  Confirmed = 6
};

// One scale: its device, its own reader thread and the scale's protocol,
// which frames, decodes and writes the commands. The reader asks a scale
// that only answers for a weight every poll interval while the device is
// open, and reopens the device after a failure with a doubling back-off;
// on a port its owner holds (the compatibility functions') it only reads
// what the owner gave it. Results are pondrix_error codes (0 for success).
class Session {
 public:
  Session(std::string device, SessionOptions options, ExplainingOpener opener);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the device and starts the reader. On failure (unless openAbsent
  // lets the session start disconnected) the reader is not started. On a
  // held port the owner has opened the device already.
  int start();
  // Whether the platform let the reader run one step above normal priority.
  bool readerRaised() const { return readerRaised_; }
  // Idempotent. Waiters return closed at once.
  void close(Teardown how = Teardown::Normal);
  bool onReaderThread() const;

  SessionSnapshot snapshot() const { return monitor_.snapshot(); }
  int wait(WaitCondition condition, std::chrono::milliseconds timeout, SessionSnapshot& out) const;
  void setListener(SessionListener listener);

  // Commands that change the weighing go only to a live scale (else STALE,
  // DISCONNECTED or CLOSED, and nothing is written). Each attempt is
  // recorded: wait(Confirmed) answers for the last one, and command() sends
  // one and waits for its own outcome, which no other command can decide.
  int zero() { return sendWeighing(WeighingCommand::Zero, 0.0); }
  int forceZero() { return sendWeighing(WeighingCommand::ForceZero, 0.0); }
  int tare() { return sendWeighing(WeighingCommand::Tare, 0.0); }
  int zeroPoint() { return sendWeighing(WeighingCommand::ZeroPoint, 0.0); }
  int presetTare(double value) { return sendWeighing(WeighingCommand::PresetTare, value); }
  int calibrate(double value) { return sendWeighing(WeighingCommand::Calibrate, value); }
  int clearTare() { return sendWeighing(WeighingCommand::ClearTare, 0.0); }
  int sendSettings(const SettingsRecord& record);
  struct CommandResult {
    int error = 0;  // a pondrix_error: 0 only when confirmed
    CommandOutcome outcome = CommandOutcome::Pending;
    SessionSnapshot reading;
  };
  CommandResult command(WeighingCommand which, double value, std::chrono::milliseconds within);
  // The same in two steps, for a host that cannot give each command a
  // blocked thread: sendCommand records the command under a ticket (0 when
  // nothing was recorded), outcome waits for that ticket's outcome.
  int sendCommand(WeighingCommand which, double value, std::uint64_t& ticket);
  CommandResult outcome(std::uint64_t ticket, std::chrono::milliseconds within) const;
  // Questions go whatever the state, to a device that is there.
  int requestSettings();
  int identify(std::chrono::milliseconds timeout, std::string& code);
  SettingsRecord settings() const;
  const ProtocolFacts& protocolFacts() const { return facts_; }

  DeviceError lastError() const;

  // The sale rules and their interlock (sale_watch.h): the rules apply from
  // the next reading on; closing the session ends the interlock.
  void setSaleRules(SaleRules rules) { sale_.setRules(std::move(rules)); }
  SaleWatch::Answer saleReady(std::chrono::milliseconds timeout) const {
    return sale_.waitReady(monitor_.now() + timeout);
  }
  SaleWatch::Answer takeSale() { return sale_.take(); }

  struct Statistics {
    std::uint64_t weightLines = 0;
    std::uint64_t settingsLines = 0;
    std::uint64_t identificationLines = 0;
    std::uint64_t undecodableLines = 0;
    std::string lastUndecodable;
    std::uint64_t bytes = 0;
    std::uint64_t overlong = 0;
    std::optional<UartErrors> uart;
  };
  Statistics statistics();

 private:
  int openDevice();
  int deviceReady();
  void readerLoop() noexcept;
  void tellReaderFailure(const char* what) noexcept;
  void serveDevice();
  void handleFrame(const unsigned char* frame, std::size_t count);
  void handleWeight(const ReadingValues& values);
  void keepReply(const DecodedFrame& frame);
  std::chrono::milliseconds pollIfDue();
  std::chrono::milliseconds waitLimit();
  void loseDevice();
  void notify(SessionEvent::Kind kind, SessionState previous, const SessionSnapshot& view);
  void notifyChange(const std::optional<StateChange>& change);
  using CommandTicket = std::shared_ptr<const CommandRecord>;
  int send(std::string_view bytes);
  int sendWeighing(WeighingCommand which, double value, CommandTicket* ticket = nullptr);
  int writeWeighing(std::string_view bytes, const CommandEffect& effect,
                    std::optional<ScaleCommand> answeredAs, CommandTicket* ticket);
  CommandBytes commandBytes(ScaleCommand which, double value, const ReadingValues& now,
                            const SettingsRecord& record = SettingsRecord{}) const;
  int unsupported(ScaleCommand which) const;
  bool readingsCanShow(const CommandEffect& effect) const;
  int unconfirmable() const;
  int unitUnknown(ScaleCommand which) const;
  int scaleRefusal(const CommandRecord& command) const;
  int refused(int error, CommandTicket* ticket);
  std::uint64_t keepTicket(CommandTicket command);
  int confirmation(const CommandTicket& command, std::chrono::milliseconds timeout, SessionSnapshot& out,
                   CommandOutcome& outcome) const;
  int refusalUnlessLive(const SessionSnapshot& now);
  int waitFailure(const SessionSnapshot& last) const;
  std::string noWeightText(NoWeight why) const;
  void noteBytes();
  int failure(DeviceError error) const;

  const std::string device_;
  const SessionOptions options_;
  const ProtocolFacts& facts_;
  const ExplainingOpener opener_;
  DailyLog log_;
  // Decodes on the reader thread only; commands are built under commandLock_.
  const std::unique_ptr<ScaleProtocol> ownProtocol_;
  ScaleProtocol* const protocol_;
  mutable std::mutex commandLock_;
  SerialPort ownPort_;
  SerialPort& port_;  // ownPort_, or the owner's held port
  ReadingMonitor monitor_;
  SaleWatch sale_;
  LineDrain drain_;
  UndecodableLines undecodable_;
  // drain_'s count when the device last opened, and whether bytes came
  // since: the reader's own, read by others only for an error's text.
  std::atomic<std::uint64_t> bytesAtOpen_{0};
  bool bytesSinceOpen_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::chrono::milliseconds backoff_;
  // The reader's polling: the request, how often, when next, and what of
  // the last request a stalled peer has not taken yet.
  const std::string pollRequest_;
  const std::chrono::milliseconds pollEvery_;
  SteadyTime nextPoll_;
  std::string pollUnsent_;
  // What the replies left: written by the reader, read by any thread.
  mutable std::mutex repliesLock_;
  SettingsRecord settings_;
  std::optional<std::string> identification_;
  std::unique_ptr<ReaderThread> reader_;
  bool readerRaised_ = false;
  std::atomic<std::thread::id> readerId_{};

  // The last few commands by ticket: only the newest can still be pending,
  // so an older one is long decided when it is dropped.
  static constexpr std::size_t kKeptTickets = 256;
  mutable std::mutex ticketsLock_;
  std::deque<std::pair<std::uint64_t, CommandTicket>> tickets_;
  std::uint64_t lastTicket_ = 0;

  mutable std::mutex errorLock_;
  mutable DeviceError lastError_;  // a failed wait records its reason too
  std::mutex listenerLock_;        // held while the listener runs
  // Shared, so a callback that replaces itself never destroys the one running.
  std::shared_ptr<const SessionListener> listener_;
};

}  // namespace pondrix
