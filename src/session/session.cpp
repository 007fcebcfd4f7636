#include "session/session.h"

#include <cmath>

#include "pondrix_session.h"
#include "protocol/command_builder.h"
#include "protocol/number_text.h"
#include "protocol/value_text.h"
#include "protocol/weight_line.h"
#include "serial/open_interrupt.h"
#include "session/measurement_values.h"
#include "session/no_weight_text.h"
#include "session/session_errors.h"

namespace pondrix {
namespace {

// Where the reader's log goes: a directory the host chose, or nowhere. A
// session's log never sweeps, so it cannot delete a host's files.
std::string logDirectoryOf(const SessionOptions& options) {
  if (options.logDirectory.empty()) return {};
  const char last = options.logDirectory.back();
  return last == '/' || last == '\\' ? options.logDirectory : options.logDirectory + "/";
}

}  // namespace

Session::Session(std::string device, SessionOptions options, ExplainingOpener opener)
    : device_(std::move(device)),
      options_(std::move(options)),
      opener_(std::move(opener)),
      log_(logDirectoryOf(options_), DailyLog::kDefaultRetentionDays, DailyLog::Sweep::Never),
      // No pause after a settings reply: it would stall every line behind
      // it, and a session's commands never rely on the reader's pace.
      decoder_(store_, log_, nullptr, std::chrono::milliseconds(0)),
      monitor_(options_.staleAfter),
      sale_(options_.staleAfter),
      drain_(port_, [this](const unsigned char* line, std::size_t count) { handleLine(line, count); }),
      backoff_(options_.reconnectMin) {
  log_.setEnabled(!options_.logDirectory.empty());
}

Session::~Session() {
  try {
    close();
  } catch (...) {
    // Teardown lets nothing out.
  }
}

int Session::start() {
  const int opened = openDevice();
  if (opened != PONDRIX_OK) {
    const bool retryable = opened != PONDRIX_ERR_INVALID_ARGUMENT && opened != PONDRIX_ERR_UNSUPPORTED &&
                           opened != PONDRIX_ERR_UNSUPPORTED_BAUD;
    if (!options_.openAbsent || !retryable || !options_.reconnect) return opened;
    monitor_.deviceLost();
  }
  reader_ = startReaderThread([this] { readerLoop(); });
  if (!reader_) return failure(libraryError(DeviceErrorKind::NoMemory, "The reader thread could not start."));
  reader_->raisePriority();
  return PONDRIX_OK;
}

int Session::openDevice() {
  DeviceError why;
  std::unique_ptr<SerialDevice> device = opener_(device_, OpenInterrupt{port_.wakeup(), stop_}, why);
  if (!device)
    return failure(why.kind == DeviceErrorKind::None ? libraryError(DeviceErrorKind::Io, "open failed")
                                                     : why);
  if (!device->configure(options_.baudRate, options_.framing)) return failure(device->lastError());
  port_.adopt(std::move(device));
  bytesAtOpen_ = drain_.bytesRead();
  bytesSinceOpen_ = false;
  notifyChange(monitor_.deviceOpened());
  return PONDRIX_OK;
}

void Session::close(Teardown how) {
  if (closed_.exchange(true)) return;
  stop_ = true;
  if (how == Teardown::ProcessExit) {
    // The killed reader may own the port lock or the monitor's: take none.
    port_.abandon();
    if (reader_) reader_->join(how);
    return;
  }
  monitor_.close();
  sale_.close();
  port_.interruptWait();
  if (reader_) {
    reader_->join(how);
    reader_.reset();
  }
  port_.closePort();
}

bool Session::onReaderThread() const { return readerId_.load() == std::this_thread::get_id(); }

void Session::readerLoop() noexcept {
  readerId_ = std::this_thread::get_id();
  try {
    serveDevice();
  } catch (const std::exception& error) {
    failure(libraryError(DeviceErrorKind::Io, std::string("The reader stopped: ") + error.what()));
  } catch (...) {
    failure(libraryError(DeviceErrorKind::Io, "The reader stopped."));
  }
  // A later thread may be given the same id; it is not this session's reader.
  readerId_ = std::thread::id();
}

// Reads while the device works; after a failure, reopens it with a back-off
// that doubles up to the limit and starts again once lines flow.
void Session::serveDevice() {
  while (!stop_) {
    if (port_.isOpen() && port_.deviceFailed()) loseDevice();
    if (!port_.isOpen()) {
      if (!options_.reconnect) {
        port_.waitForInput(SerialDevice::kNoLimit);
        continue;
      }
      if (openDevice() != PONDRIX_OK) {
        port_.waitForInput(backoff_);
        backoff_ = std::min(backoff_ * 2, options_.reconnectMax);
      }
      continue;
    }
    // Neither the limit nor the stale check takes the monitor's lock while
    // lines flow, so a waiter woken by a line never blocks on it again.
    const bool inputSaidWaiting = port_.waitForInput(monitor_.untilStale().value_or(SerialDevice::kNoLimit));
    if (stop_) return;
    drain_.drainAfterWait(inputSaidWaiting);
    noteBytes();
    notifyChange(monitor_.checkStale());
  }
}

// Once per open, so a stream of bytes costs the monitor's lock only once.
void Session::noteBytes() {
  if (bytesSinceOpen_ || drain_.bytesRead() == bytesAtOpen_) return;
  bytesSinceOpen_ = true;
  monitor_.bytesArrived();
}

void Session::handleLine(const unsigned char* line, std::size_t count) {
  switch (decoder_.handleLine(line, count)) {
    case LineKind::Weight: {
      backoff_ = options_.reconnectMin;
      const std::optional<StateChange> change = monitor_.weightLine(readingValuesOf(store_.snapshot()));
      // One snapshot per line serves the sale rules and both notifications.
      const SessionSnapshot view = monitor_.snapshot();
      sale_.observe(view);  // before the callback, which may ask about the sale
      if (change) notify(SessionEvent::Kind::State, change->previous, view);
      notify(SessionEvent::Kind::Reading, change ? change->previous : SessionState::Live, view);
      break;
    }
    case LineKind::Identification: monitor_.identificationLine(); break;
    case LineKind::Settings: monitor_.settingsLine(); break;
    case LineKind::Other:
    case LineKind::Failed:
      undecodable_.record(line, count);
      monitor_.undecodableLine();
      break;
  }
}

void Session::loseDevice() {
  failure(port_.lastError());
  port_.closePort();
  notifyChange(monitor_.deviceLost());
}

void Session::setListener(SessionListener listener) {
  std::shared_ptr<const SessionListener> next;
  if (listener) next = std::make_shared<const SessionListener>(std::move(listener));
  if (onReaderThread()) {
    listener_ = std::move(next);  // the reader already holds the lock
    return;
  }
  std::lock_guard<std::mutex> lock(listenerLock_);
  listener_ = std::move(next);
}

void Session::notifyChange(const std::optional<StateChange>& change) {
  if (!change) return;
  const SessionSnapshot view = monitor_.snapshot();
  sale_.observe(view);
  notify(SessionEvent::Kind::State, change->previous, view);
}

void Session::notify(SessionEvent::Kind kind, SessionState previous, const SessionSnapshot& view) {
  std::lock_guard<std::mutex> lock(listenerLock_);
  if (!listener_) return;
  const std::shared_ptr<const SessionListener> listener = listener_;
  try {
    (*listener)(SessionEvent{kind, previous, view});
  } catch (...) {
    // A host's callback must not end the reader.
  }
}

int Session::wait(WaitCondition condition, std::chrono::milliseconds timeout, SessionSnapshot& out) const {
  const SessionSnapshot start = monitor_.snapshot();
  const std::function<bool(const SessionSnapshot&)> met = [&](const SessionSnapshot& view) {
    switch (condition) {
      case WaitCondition::Next: return view.sequence > start.sequence;
      case WaitCondition::Change: return view.sequence > start.sequence && !view.values.sameAs(start.values);
      case WaitCondition::Stable: return view.liveStable();
      case WaitCondition::StableNonZero:
        return view.liveStable() && !view.values.zero && view.values.net != 0.0;
      case WaitCondition::Tared: return view.state == SessionState::Live && view.values.tared;
      case WaitCondition::Zeroed: return view.state == SessionState::Live && view.values.zero;
      case WaitCondition::Confirmed: return false;  // answered by confirmation()
    }
    return false;
  };
  if (condition == WaitCondition::Confirmed) {
    CommandOutcome outcome = CommandOutcome::Pending;
    return confirmation(monitor_.lastCommand(), timeout, out, outcome);
  }
  if (monitor_.waitFor(met, monitor_.now() + timeout, out)) return PONDRIX_OK;
  return waitFailure(out);
}

// Why a wait ended unmet, from its last snapshot. A stale or timed-out wait
// is the session's last failure: the host's message for it says whether the
// scale stopped or never sent a weight since the device opened, and why.
int Session::waitFailure(const SessionSnapshot& last) const {
  switch (last.state) {
    case SessionState::Closed: return PONDRIX_ERR_CLOSED;
    case SessionState::Disconnected: return PONDRIX_ERR_DISCONNECTED;
    case SessionState::Stale:
      return failure(libraryError(DeviceErrorKind::Stale, noWeightText(last.noWeight)));
    default:
      if (last.noWeight == NoWeight::None) return PONDRIX_ERR_TIMEOUT;
      return failure(libraryError(DeviceErrorKind::Timeout, noWeightText(last.noWeight)));
  }
}

// Empty when a weight came since the device opened: the code's own sentence
// (the scale stopped sending) says it.
std::string Session::noWeightText(NoWeight why) const {
  if (why == NoWeight::None) return {};
  ArrivalSinceOpen seen;
  seen.bytes = drain_.bytesRead() - bytesAtOpen_.load();
  seen.lines = monitor_.snapshot().linesSinceOpen;
  seen.lastUndecodable = undecodable_.last();
  return noWeightSentence(why, device_, seen);
}

int Session::send(std::string_view bytes) {
  if (closed_) return PONDRIX_ERR_CLOSED;
  if (!port_.isOpen()) return PONDRIX_ERR_DISCONNECTED;
  if (port_.writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return PONDRIX_OK;
  const DeviceError why = port_.lastError();
  failure(why);
  return port_.deviceFailed() ? PONDRIX_ERR_DISCONNECTED : PONDRIX_ERR_IO;
}

// A scale that is silent or gone would act on whatever is on the platform
// when it comes back, long after the host gave up on the command.
int Session::refusalUnlessLive(const SessionSnapshot& now) {
  switch (now.state) {
    case SessionState::Live: return PONDRIX_OK;
    case SessionState::Closed: return PONDRIX_ERR_CLOSED;
    case SessionState::Disconnected:
      return failure(libraryError(DeviceErrorKind::Disconnected,
                                  "The scale is disconnected, so nothing was sent; send it again once the "
                                  "session is live."));
    default:
      if (now.noWeight != NoWeight::None) {
        return failure(libraryError(DeviceErrorKind::Stale, "No weight has come, so nothing was sent. " +
                                                                noWeightText(now.noWeight)));
      }
      return failure(libraryError(DeviceErrorKind::Stale,
                                  "The scale is not sending weights, so nothing was sent; send it again once "
                                  "the session is live."));
  }
}

namespace {

// The bytes a weighing command writes and the effect a reading must show,
// judged against the reading it is sent on; 0, or why it cannot go. The
// compatibility functions cut a long value to 9 characters, which sends a
// different number; a session refuses it instead.
int planWeighing(WeighingCommand which, double value, const ReadingValues& now, std::string& bytes,
                 std::optional<CommandEffect>& effect) {
  switch (which) {
    case WeighingCommand::Zero: bytes = command::kZero; break;
    case WeighingCommand::ForceZero: bytes = command::kForceZero; break;
    case WeighingCommand::ZeroPoint: bytes = command::kZeroPoint; break;
    case WeighingCommand::Tare:
      bytes = command::kTare;
      effect = CommandEffect::tareKey(now);
      return PONDRIX_OK;
    case WeighingCommand::PresetTare:
    case WeighingCommand::Calibrate: {
      const std::string text = text::commandValueText(value, now.decimals);
      if (text.size() > kValueTextMax) return PONDRIX_ERR_VALUE_TOO_LONG;
      const bool tare = which == WeighingCommand::PresetTare;
      bytes = valueCommand(tare ? command::kPresetTareHead : command::kCalibrationHead, text);
      effect = tare ? CommandEffect::tareOf(parseValue(text), now.decimals)
                    : CommandEffect::weighs(parseValue(text), now.decimals);
      return PONDRIX_OK;
    }
  }
  effect = CommandEffect::zeroed();
  return PONDRIX_OK;
}

}  // namespace

int Session::sendWeighing(WeighingCommand which, double value, CommandTicket* ticket) {
  if (!std::isfinite(value)) return refused(PONDRIX_ERR_INVALID_ARGUMENT, ticket);
  if (closed_) return PONDRIX_ERR_CLOSED;
  const SessionSnapshot now = monitor_.snapshot();
  if (const int notLive = refusalUnlessLive(now)) return refused(notLive, ticket);
  std::string bytes;
  std::optional<CommandEffect> effect;
  if (const int invalid = planWeighing(which, value, now.values, bytes, effect))
    return refused(invalid, ticket);
  return writeWeighing(bytes, *effect, ticket);
}

int Session::sendSettings(const SettingsRecord& record) {
  if (closed_) return PONDRIX_ERR_CLOSED;
  if (const int notLive = refusalUnlessLive(monitor_.snapshot())) return refused(notLive, nullptr);
  return writeWeighing(settingsCommand(record), CommandEffect::unseen(), nullptr);
}

// Recorded before the write, so a later command can never be judged by a
// line that arrived between this one's write and its record.
int Session::writeWeighing(std::string_view bytes, const CommandEffect& effect, CommandTicket* ticket) {
  CommandTicket record = monitor_.commandWriting(effect);
  const int sent = send(bytes);
  if (sent == PONDRIX_OK) {
    monitor_.commandWritten(record);
  } else {
    monitor_.commandFailed(record, sent);
  }
  if (ticket) *ticket = std::move(record);
  return sent;
}

int Session::refused(int error, CommandTicket* ticket) {
  if (error == PONDRIX_ERR_CLOSED) return error;
  CommandTicket record = monitor_.commandRefused(error);
  if (ticket) *ticket = std::move(record);
  return error;
}

Session::CommandResult Session::command(WeighingCommand which, double value,
                                        std::chrono::milliseconds within) {
  CommandResult result;
  CommandTicket ticket;
  result.error = sendWeighing(which, value, &ticket);
  if (!ticket) {  // closed before anything was recorded
    result.outcome = CommandOutcome::Refused;
    result.reading = monitor_.snapshot();
    return result;
  }
  result.error = confirmation(ticket, within, result.reading, result.outcome);
  return result;
}

int Session::sendCommand(WeighingCommand which, double value, std::uint64_t& ticket) {
  CommandTicket record;
  const int sent = sendWeighing(which, value, &record);
  ticket = record ? keepTicket(std::move(record)) : 0;
  return sent;
}

std::uint64_t Session::keepTicket(CommandTicket command) {
  std::lock_guard<std::mutex> lock(ticketsLock_);
  tickets_.emplace_back(++lastTicket_, std::move(command));
  if (tickets_.size() > kKeptTickets) tickets_.pop_front();
  return lastTicket_;
}

Session::CommandResult Session::outcome(std::uint64_t ticket, std::chrono::milliseconds within) const {
  CommandTicket record;
  {
    std::lock_guard<std::mutex> lock(ticketsLock_);
    for (const auto& [number, kept] : tickets_)
      if (number == ticket) record = kept;
  }
  CommandResult result;
  if (!record) {
    result.outcome = CommandOutcome::Refused;
    result.reading = monitor_.snapshot();
    result.error = failure(libraryError(DeviceErrorKind::InvalidArgument,
                                        "No command with that ticket is known to this session: use the "
                                        "ticket pondrix_send_command gave, soon after."));
    return result;
  }
  result.error = confirmation(record, within, result.reading, result.outcome);
  return result;
}

// What the command came to, as a pondrix_error: OK only when a reading
// after it showed its own effect.
int Session::confirmation(const CommandTicket& command, std::chrono::milliseconds timeout,
                          SessionSnapshot& out, CommandOutcome& outcome) const {
  if (!command || (!command->effect.showable() && command->outcome != CommandOutcome::Refused)) {
    out = monitor_.snapshot();
    outcome = CommandOutcome::Refused;
    return failure(libraryError(DeviceErrorKind::InvalidArgument,
                                "No zero, tare, preset tare or calibration was sent on this session, so "
                                "there is nothing a reading could confirm."));
  }
  outcome = monitor_.waitForOutcome(command, monitor_.now() + timeout, out);
  switch (outcome) {
    case CommandOutcome::Confirmed: return PONDRIX_OK;
    case CommandOutcome::Refused:
    case CommandOutcome::NotConfirmed: return command->error;
    case CommandOutcome::Superseded:
      return failure(
          libraryError(DeviceErrorKind::Superseded,
                       "Another weighing command went to the scale before this one's effect showed, "
                       "so whether this one took effect cannot be told; read the scale and send it "
                       "again if needed."));
    case CommandOutcome::Pending: break;
  }
  outcome = CommandOutcome::NotConfirmed;
  return waitFailure(out);
}

int Session::requestSettings() { return send(command::kRequestSettings); }

int Session::identify(std::chrono::milliseconds timeout, std::string& code) {
  const std::uint64_t before = monitor_.snapshot().identifications;
  const int sent = send(command::kIdentify);
  if (sent != PONDRIX_OK) return sent;
  SessionSnapshot view;
  const auto replied = [before](const SessionSnapshot& now) { return now.identifications > before; };
  if (!monitor_.waitFor(replied, monitor_.now() + timeout, view)) {
    return view.state == SessionState::Closed ? PONDRIX_ERR_CLOSED : PONDRIX_ERR_TIMEOUT;
  }
  const std::optional<std::string> stored = store_.identification();
  if (!stored) return failure(libraryError(DeviceErrorKind::Io, "The scale's reply carried no code."));
  code = stored->c_str();  // the code is text: a NUL among the raw bytes ends it
  return PONDRIX_OK;
}

int Session::failure(DeviceError error) const {
  const int code = errorCodeOf(error.kind);
  std::lock_guard<std::mutex> lock(errorLock_);
  lastError_ = std::move(error);
  return code;
}

Session::Statistics Session::statistics() {
  const SessionSnapshot view = monitor_.snapshot();
  Statistics now;
  now.weightLines = view.sequence;
  now.settingsLines = view.settingsReplies;
  now.identificationLines = view.identifications;
  now.undecodableLines = undecodable_.count();
  now.lastUndecodable = undecodable_.last();
  now.bytes = drain_.bytesRead();
  now.overlong = drain_.overlongRuns();
  now.uart = port_.uartErrors();
  return now;
}

DeviceError Session::lastError() const {
  std::lock_guard<std::mutex> lock(errorLock_);
  return lastError_;
}

}  // namespace pondrix
