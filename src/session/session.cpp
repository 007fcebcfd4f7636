#include "session/session.h"

#include <cmath>

#include "device/open_interrupt.h"
#include "pondrix_session.h"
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

// An undecodable frame is shown as the compatibility reader hands lines
// over, without the LF of its CR LF, so it reads the same whatever the
// protocol.
std::size_t shownCount(const unsigned char* frame, std::size_t count) {
  const bool crLf = count >= 2 && frame[count - 1] == '\n' && frame[count - 2] == '\r';
  return crLf ? count - 1 : count;
}

const ProtocolFacts& factsOf(const SessionOptions& options) {
  return options.protocol != nullptr ? *options.protocol : knownProtocols().front();
}

// A scale that only answers is asked at the host's rate, else its family's.
std::chrono::milliseconds pollIntervalOf(const SessionOptions& options, const ProtocolFacts& facts) {
  constexpr std::chrono::milliseconds kFallbackPoll{200};
  if (options.pollInterval.count() > 0) return options.pollInterval;
  return facts.pollInterval.count() > 0 ? facts.pollInterval : kFallbackPoll;
}

std::chrono::milliseconds sooner(std::chrono::milliseconds a, std::chrono::milliseconds b) {
  if (a == SerialDevice::kNoLimit) return b;
  if (b == SerialDevice::kNoLimit) return a;
  return std::min(a, b);
}

ScaleCommand scaleCommandOf(WeighingCommand which) {
  switch (which) {
    case WeighingCommand::Zero: return ScaleCommand::Zero;
    case WeighingCommand::ForceZero: return ScaleCommand::ForceZero;
    case WeighingCommand::Tare: return ScaleCommand::Tare;
    case WeighingCommand::ZeroPoint: return ScaleCommand::ZeroPoint;
    case WeighingCommand::PresetTare: return ScaleCommand::PresetTare;
    case WeighingCommand::Calibrate: return ScaleCommand::Calibrate;
    case WeighingCommand::ClearTare: return ScaleCommand::ClearTare;
  }
  return ScaleCommand::Zero;
}

const char* commandName(ScaleCommand which) {
  switch (which) {
    case ScaleCommand::Zero: return "zero";
    case ScaleCommand::ForceZero: return "force zero";
    case ScaleCommand::Tare: return "tare";
    case ScaleCommand::ClearTare: return "clear tare";
    case ScaleCommand::PresetTare: return "preset tare";
    case ScaleCommand::ZeroPoint: return "zero point";
    case ScaleCommand::Calibrate: return "calibrate";
    case ScaleCommand::Identify: return "identify";
    case ScaleCommand::RequestSettings: return "request settings";
    case ScaleCommand::SendSettings: return "send settings";
  }
  return "command";
}

// What a reading after the command must show, judged against the one it
// is sent on.
CommandEffect effectOf(WeighingCommand which, const ReadingValues& now, double valueSent) {
  switch (which) {
    case WeighingCommand::Tare: return CommandEffect::tareKey(now);
    case WeighingCommand::PresetTare: return CommandEffect::tareOf(valueSent, now.decimals);
    case WeighingCommand::ClearTare: return CommandEffect::tareOf(0.0, now.decimals);
    case WeighingCommand::Calibrate: return CommandEffect::weighs(valueSent, now.decimals);
    case WeighingCommand::Zero:
    case WeighingCommand::ForceZero:
    case WeighingCommand::ZeroPoint: break;
  }
  return CommandEffect::zeroed();
}

}  // namespace

Session::Session(std::string device, SessionOptions options, ExplainingOpener opener)
    : device_(std::move(device)),
      options_(std::move(options)),
      facts_(factsOf(options_)),
      opener_(std::move(opener)),
      log_(logDirectoryOf(options_), DailyLog::kDefaultRetentionDays, DailyLog::Sweep::Never),
      ownProtocol_(options_.decoder != nullptr ? nullptr : facts_.make()),
      protocol_(options_.decoder != nullptr ? options_.decoder : ownProtocol_.get()),
      port_(options_.heldPort != nullptr ? *options_.heldPort : ownPort_),
      monitor_(options_.staleAfter),
      sale_(options_.staleAfter),
      drain_(
          port_, [this](const unsigned char* frame, std::size_t count) { handleFrame(frame, count); },
          protocol_->frameRule(),
          options_.dropFrameEndLast ? LineFramer::End::LastByteDropped : LineFramer::End::KeptWhole),
      backoff_(options_.reconnectMin),
      pollRequest_(protocol_->pollRequest()),
      pollEvery_(pollIntervalOf(options_, facts_)) {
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
  const int opened = options_.heldPort != nullptr ? deviceReady() : openDevice();
  if (opened != PONDRIX_OK) {
    const bool retryable = opened != PONDRIX_ERR_INVALID_ARGUMENT && opened != PONDRIX_ERR_UNSUPPORTED &&
                           opened != PONDRIX_ERR_UNSUPPORTED_BAUD;
    if (!options_.openAbsent || !retryable || !options_.reconnect) return opened;
    monitor_.deviceLost();
  }
  reader_ = startReaderThread([this] { readerLoop(); });
  if (!reader_) return failure(libraryError(DeviceErrorKind::NoMemory, "The reader thread could not start."));
  readerRaised_ = reader_->raisePriority();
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
  return deviceReady();
}

// What a device that opened starts, whoever opened it.
int Session::deviceReady() {
  bytesAtOpen_ = drain_.bytesRead();
  bytesSinceOpen_ = false;
  nextPoll_ = monitor_.now();  // a scale that only answers is asked at once
  pollUnsent_.clear();
  notifyChange(monitor_.deviceOpened());
  return PONDRIX_OK;
}

void Session::close(Teardown how) {
  if (closed_.exchange(true)) return;
  stop_ = true;
  const bool ownPort = options_.heldPort == nullptr;
  if (how == Teardown::ProcessExit) {
    // The killed reader may own the port lock or the monitor's: take none.
    if (ownPort) port_.abandon();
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
  if (ownPort) port_.closePort();
}

bool Session::onReaderThread() const { return readerId_.load() == std::this_thread::get_id(); }

void Session::readerLoop() noexcept {
  readerId_ = std::this_thread::get_id();
  try {
    serveDevice();
  } catch (const std::exception& error) {
    failure(libraryError(DeviceErrorKind::Io, std::string("The reader stopped: ") + error.what()));
    tellReaderFailure(error.what());
  } catch (...) {
    failure(libraryError(DeviceErrorKind::Io, "The reader stopped."));
    tellReaderFailure("");
  }
  // A later thread may be given the same id; it is not this session's reader.
  readerId_ = std::thread::id();
}

// Reads while the device works; after a failure, reopens it with a back-off
// that doubles up to the limit and starts again once lines flow.
void Session::serveDevice() {
  const bool held = options_.heldPort != nullptr;
  while (!stop_) {
    // A held device that failed stays the owner's to replace.
    if (!held && port_.isOpen() && port_.deviceFailed()) loseDevice();
    if (!port_.isOpen()) {
      if (!options_.reconnect || held) {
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
    const bool inputSaidWaiting = port_.waitForInput(waitLimit());
    if (stop_) return;
    drain_.drainAfterWait(inputSaidWaiting);
    noteBytes();
    if (options_.monitored) notifyChange(monitor_.checkStale());
  }
}

// Until the session may turn stale or the next poll is due, whichever is
// sooner; polls that are due go out first.
std::chrono::milliseconds Session::waitLimit() {
  const std::optional<std::chrono::milliseconds> stale =
      options_.monitored ? monitor_.untilStale() : std::nullopt;
  return sooner(stale.value_or(SerialDevice::kNoLimit), pollIfDue());
}

// A peer that stopped reading never holds the reader: what it does not
// take of a request now is written before the next request, and a command
// being written meanwhile makes this poll wait for the next.
std::chrono::milliseconds Session::pollIfDue() {
  if (pollRequest_.empty()) return SerialDevice::kNoLimit;
  const SteadyTime now = monitor_.now();
  if (now >= nextPoll_) {
    nextPoll_ = now + pollEvery_;
    if (pollUnsent_.empty()) pollUnsent_ = pollRequest_;
    const std::optional<std::size_t> wrote =
        port_.writeNow(reinterpret_cast<const unsigned char*>(pollUnsent_.data()), pollUnsent_.size());
    if (wrote) {
      pollUnsent_.erase(0, *wrote);
    } else {
      pollUnsent_.clear();  // the device failed: the next one is asked afresh
    }
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextPoll_ - now);
  return std::max(left, std::chrono::milliseconds(1));
}

// Once per open, so a stream of bytes costs the monitor's lock only once.
void Session::noteBytes() {
  if (bytesSinceOpen_ || drain_.bytesRead() == bytesAtOpen_) return;
  bytesSinceOpen_ = true;
  monitor_.bytesArrived();
}

void Session::handleFrame(const unsigned char* frame, std::size_t count) {
  const DecodedFrame decoded = protocol_->decode(frame, count);
  if (options_.onFrame) options_.onFrame(frame, count, decoded);
  if (log_.enabled()) {
    const std::string text = protocol_->logLine();
    if (!text.empty()) log_.log(text);
  }
  if (!decoded.sendNext.empty()) send(decoded.sendNext);
  switch (decoded.kind) {
    case DecodedFrame::Kind::Weight: handleWeight(decoded.weight); break;
    case DecodedFrame::Kind::Identification:
      keepReply(decoded);
      monitor_.identificationLine();
      break;
    case DecodedFrame::Kind::Settings:
      keepReply(decoded);
      monitor_.settingsLine();
      break;
    case DecodedFrame::Kind::Acknowledged:
    case DecodedFrame::Kind::Refused:
      monitor_.commandAnswered(decoded.answers, decoded.kind == DecodedFrame::Kind::Refused, decoded.reason);
      break;
    case DecodedFrame::Kind::Other:
      undecodable_.record(frame, shownCount(frame, count));
      monitor_.undecodableLine();
      break;
  }
}

void Session::handleWeight(const ReadingValues& values) {
  backoff_ = options_.reconnectMin;
  if (!options_.monitored) {
    monitor_.weightLine(values);
    return;
  }
  // One snapshot per line, the line's own, serves the sale rules and both
  // notifications.
  SessionSnapshot view;
  const std::optional<StateChange> change = monitor_.weightLine(values, &view);
  sale_.observe(view);  // before the callback, which may ask about the sale
  if (change) notify(SessionEvent::Kind::State, change->previous, view);
  notify(SessionEvent::Kind::Reading, change ? change->previous : SessionState::Live, view);
}

// Before the monitor counts the reply, so a waiter it wakes finds it. A
// reply that carried no code keeps the code before it.
void Session::keepReply(const DecodedFrame& frame) {
  std::lock_guard<std::mutex> lock(repliesLock_);
  if (frame.kind == DecodedFrame::Kind::Settings) {
    settings_ = frame.settings;
  } else if (!frame.identification.empty()) {
    identification_ = frame.identification;
  }
}

SettingsRecord Session::settings() const {
  std::lock_guard<std::mutex> lock(repliesLock_);
  return settings_;
}

// Whatever the observer does, the reader ends.
void Session::tellReaderFailure(const char* what) noexcept {
  if (!options_.onReaderFailure) return;
  try {
    options_.onReaderFailure(what != nullptr ? what : "");
  } catch (...) {
    // Nothing may escape the reader thread.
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
  // The first look of the wait is the reading to move on from: one lock
  // and one copy fewer than a look of its own before the wait.
  std::optional<SessionSnapshot> first;
  const std::function<bool(const SessionSnapshot&)> met = [&](const SessionSnapshot& view) {
    if (!first) first = view;
    const SessionSnapshot& start = *first;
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

CommandBytes Session::commandBytes(ScaleCommand which, double value, const ReadingValues& now,
                                   const SettingsRecord& record) const {
  std::lock_guard<std::mutex> lock(commandLock_);
  return protocol_->command(which, value, now, record);
}

// A command the protocol lacks is refused before anything else is judged:
// no state of the scale would make it go.
int Session::unsupported(ScaleCommand which) const {
  return failure(libraryError(DeviceErrorKind::UnsupportedCommand,
                              std::string("The ") + std::string(facts_.name) + " protocol has no " +
                                  commandName(which) +
                                  " command, so nothing was sent; do it on the scale itself, or open the "
                                  "session with the protocol the scale speaks if it has one."));
}

int Session::sendWeighing(WeighingCommand which, double value, CommandTicket* ticket) {
  if (!std::isfinite(value)) return refused(PONDRIX_ERR_INVALID_ARGUMENT, ticket);
  if (closed_) return PONDRIX_ERR_CLOSED;
  const SessionSnapshot now = monitor_.snapshot();
  const ScaleCommand asked = scaleCommandOf(which);
  const CommandBytes planned = commandBytes(asked, value, now.values);
  if (planned.status == CommandBytes::Status::Unsupported) return refused(unsupported(asked), ticket);
  if (const int notLive = refusalUnlessLive(now)) return refused(notLive, ticket);
  if (planned.status == CommandBytes::Status::ValueTooLong)
    return refused(PONDRIX_ERR_VALUE_TOO_LONG, ticket);
  if (planned.status == CommandBytes::Status::UnitUnknown) return refused(unitUnknown(asked), ticket);
  const bool acknowledged = protocol_->acknowledgesCommands();
  const std::optional<ScaleCommand> answeredAs =
      acknowledged ? std::optional<ScaleCommand>(asked) : std::nullopt;
  CommandEffect effect = effectOf(which, now.values, planned.valueSent);
  // It still goes: the scale does it, only no reading can tell.
  if (!acknowledged && !readingsCanShow(effect)) effect = CommandEffect::unjudgeable();
  return writeWeighing(planned.bytes, effect, answeredAs, ticket);
}

bool Session::readingsCanShow(const CommandEffect& effect) const {
  const ScaleProtocol::TareContents tare = protocol_->tareContents();
  return (!effect.needsTareState() || tare.state) && (!effect.needsTareValue() || tare.value);
}

int Session::unconfirmable() const {
  return failure(libraryError(DeviceErrorKind::UnsupportedCommand,
                              std::string("The command was sent, but the ") + std::string(facts_.name) +
                                  " protocol's readings cannot show whether it took effect, so it cannot be "
                                  "confirmed; check the scale's display."));
}

int Session::unitUnknown(ScaleCommand which) const {
  return failure(
      libraryError(DeviceErrorKind::Stale, std::string("The scale has not sent a weight with its unit "
                                                       "yet, and the ") +
                                               commandName(which) +
                                               " must name one, so nothing was sent; send it again "
                                               "once a weight shows."));
}

int Session::sendSettings(const SettingsRecord& record) {
  if (closed_) return PONDRIX_ERR_CLOSED;
  const SessionSnapshot now = monitor_.snapshot();
  const CommandBytes planned = commandBytes(ScaleCommand::SendSettings, 0.0, now.values, record);
  if (planned.status != CommandBytes::Status::Ok)
    return refused(unsupported(ScaleCommand::SendSettings), nullptr);
  if (const int notLive = refusalUnlessLive(now)) return refused(notLive, nullptr);
  return writeWeighing(planned.bytes, CommandEffect::unseen(), std::nullopt, nullptr);
}

// Recorded before the write, so a later command can never be judged by a
// line that arrived between this one's write and its record.
int Session::writeWeighing(std::string_view bytes, const CommandEffect& effect,
                           std::optional<ScaleCommand> answeredAs, CommandTicket* ticket) {
  CommandTicket record = monitor_.commandWriting(effect, answeredAs);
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
  if (command && !command->effect.judgeable() && command->outcome != CommandOutcome::Refused) {
    out = monitor_.snapshot();
    outcome = CommandOutcome::NotConfirmed;
    return unconfirmable();
  }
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
      if (command->error == PONDRIX_ERR_SCALE_REFUSED) return scaleRefusal(*command);
      return command->error;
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

// The scale's reason, read once the outcome was decided, which is final.
int Session::scaleRefusal(const CommandRecord& command) const {
  const std::string said = command.scaleReason.empty() ? std::string("no reason") : command.scaleReason;
  return failure(libraryError(DeviceErrorKind::ScaleRefused,
                              "The scale refused the command (it said: " + said +
                                  "); clear what it names on the scale and send the command again."));
}

int Session::requestSettings() {
  const CommandBytes planned = commandBytes(ScaleCommand::RequestSettings, 0.0, monitor_.snapshot().values);
  if (planned.status != CommandBytes::Status::Ok) return unsupported(ScaleCommand::RequestSettings);
  return send(planned.bytes);
}

int Session::identify(std::chrono::milliseconds timeout, std::string& code) {
  const SessionSnapshot now = monitor_.snapshot();
  const std::uint64_t before = now.identifications;
  const CommandBytes planned = commandBytes(ScaleCommand::Identify, 0.0, now.values);
  if (planned.status != CommandBytes::Status::Ok) return unsupported(ScaleCommand::Identify);
  const int sent = send(planned.bytes);
  if (sent != PONDRIX_OK) return sent;
  SessionSnapshot view;
  const auto replied = [before](const SessionSnapshot& seen) { return seen.identifications > before; };
  if (!monitor_.waitFor(replied, monitor_.now() + timeout, view)) {
    return view.state == SessionState::Closed ? PONDRIX_ERR_CLOSED : PONDRIX_ERR_TIMEOUT;
  }
  std::optional<std::string> stored;
  {
    std::lock_guard<std::mutex> lock(repliesLock_);
    stored = identification_;
  }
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
