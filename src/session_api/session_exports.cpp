// The session functions: each finds its session by handle, calls it, and
// turns any failure into an error code, so nothing crosses into the host.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "device/device_opener.h"
#include "pondrix_session.h"
#include "protocol/command_builder.h"
#include "protocol/fixed_text.h"
#include "protocol/scale_protocol.h"
#include "protocol/uart_framing.h"
#include "session/session.h"
#include "session/session_errors.h"
#include "session_api/error_texts.h"
#include "session_api/reading_view.h"
#include "session_api/session_call.h"
#include "session_api/session_lookup.h"
#include "session_api/session_registry.h"

// The header maps these names onto the sized forms for hosts; here they are
// the exported functions themselves (a test build compiles this file
// without PONDRIX_BUILDING).
#undef pondrix_options_init
#undef pondrix_reading_init

namespace {

using pondrix::copyText;
using pondrix::guarded;
using pondrix::kMaxTimeoutMs;
using pondrix::Session;
using pondrix::withSession;

// Shared by all exported functions of the process. Lookups hand out a shared_ptr, so a session
// removed by one thread stays alive until calls already running on it in other threads have
// returned.
pondrix::SessionRegistry theSessions;

// The pointer is turned into a number and looked up, not followed, so a null or outdated handle
// ends as a failed lookup rather than a bad memory access.
std::uintptr_t handleNumber(pondrix_scale* scale) { return reinterpret_cast<std::uintptr_t>(scale); }

// A handle is the session's number dressed as the opaque pointer type; it is
// never dereferenced, so no provenance is lost.
pondrix_scale* handleOf(std::uintptr_t number) {
  return reinterpret_cast<pondrix_scale*>(number);  // NOLINT(performance-no-int-to-ptr)
}

// Used for structs whose full current size is required. The size field itself must be readable,
// which is why the init functions set it for the host.
template <typename Struct>
bool sized(const Struct* value) {
  return value != nullptr && value->size >= sizeof(Struct);
}

// A reading may be an older host's, shorter than today's struct.
bool sized(const pondrix_reading* reading) {
  // For a reading pointer this overload wins over the template above, because a non-template is
  // preferred when the conversions are equal. Without it older hosts would be refused.
  return reading != nullptr && reading->size >= pondrix::kFirstReadingSize;
}

// Options of a host built against 1.2.0 end before the protocol.
constexpr std::size_t kFirstOptionsSize = offsetof(pondrix_options, protocol);

// Chosen over the template in the same way. Fields past options->size must not be read from the
// caller's struct; optionsFrom sees to that.
bool sized(const pondrix_options* options) {
  return options != nullptr && options->size >= kFirstOptionsSize;
}

// Taken from SessionOptions so that the two cannot drift apart. What is not set here stays zero or
// null: no protocol or framing named, no callback, no log directory, and a poll interval of 0 for
// the protocol's own.
pondrix_options defaultOptions() {
  pondrix_options options{};
  options.size = sizeof options;
  const pondrix::SessionOptions defaults;
  options.baud_rate = defaults.baudRate;
  options.stale_after_ms = static_cast<int>(defaults.staleAfter.count());
  options.reconnect = defaults.reconnect ? 1 : 0;
  options.reconnect_min_ms = static_cast<int>(defaults.reconnectMin.count());
  options.reconnect_max_ms = static_cast<int>(defaults.reconnectMax.count());
  options.connect_timeout_ms = static_cast<int>(defaults.connectTimeout.count());
  return options;
}

// The caller's options over the defaults, as far as its struct reaches.
pondrix_options optionsFrom(const pondrix_options* options) {
  pondrix_options chosen = defaultOptions();
  if (options == nullptr) return chosen;
  // The smaller of the two sizes bounds the copy. A shorter struct leaves the later fields at
  // their defaults, and a longer one from a newer host loses the tail this library does not know.
  std::memcpy(&chosen, options, std::min(options->size, sizeof chosen));
  // The copy brought the caller's size along; put back the size of the struct it now lives in.
  chosen.size = sizeof chosen;
  return chosen;
}

// Checks what can be judged without knowing the protocol. The poll interval is left to
// choiceProblem, since 0 stands for a rate that depends on the protocol.
bool validOptions(const pondrix_options& options) {
  return options.baud_rate > 0 && options.stale_after_ms > 0 && options.reconnect_min_ms > 0 &&
         options.reconnect_max_ms >= options.reconnect_min_ms && options.connect_timeout_ms > 0;
}

// The names as one comma-separated text for the error sentence, built from the same list the
// lookup uses, so a new protocol shows up in it by itself.
std::string protocolNames() {
  std::string names;
  for (const pondrix::ProtocolFacts& facts : pondrix::knownProtocols()) {
    if (!names.empty()) names += ", ";
    names += facts.name;
  }
  return names;
}

// The protocol, framing and poll interval the options name; a sentence for
// the first that is wrong, empty when all are right.
std::string choiceProblem(const pondrix_options& options, const pondrix::ProtocolFacts*& facts,
                          pondrix::Framing& framing) {
  // Null covers both a host that named no protocol and an older one whose struct ends before this
  // field.
  const char* name = options.protocol != nullptr ? options.protocol : "pondrix";
  facts = pondrix::protocolNamed(name);
  // On this path facts is left null, so the caller may use it only when the returned text is
  // empty.
  if (facts == nullptr)
    return "Unknown protocol \"" + std::string(name) + "\": use one of " + protocolNames() + ".";
  // The protocol's own framing holds unless the host names another, which replaces it as a whole.
  framing = facts->framing;
  if (options.framing != nullptr) {
    const std::optional<pondrix::Framing> parsed = pondrix::parseFraming(options.framing);
    if (!parsed) {
      return "Unknown framing \"" + std::string(options.framing) +
             "\": give data bits, parity and stop bits such as 8N1, 7E1 or 7O1.";
    }
    framing = *parsed;
  }
  // The interval that will really be used: the host's, or the protocol's when the host gave 0.
  const long long poll =
      options.poll_interval_ms != 0 ? options.poll_interval_ms : facts->pollInterval.count();
  // The protocol's own rate has to pass as well: with stale_after_ms at 150 and a protocol that
  // polls every 200 ms, a host value of 0 is refused. Equal is too long too: a poll of 1000
  // against a limit of 1000 fails, 999 passes. Otherwise a polled scale could turn stale between
  // two answers.
  if (options.poll_interval_ms < 0 || poll >= options.stale_after_ms) {
    return "The poll interval (" + std::to_string(poll) +
           " ms) must be 0 for the protocol's own or positive, and shorter than stale_after_ms (" +
           std::to_string(options.stale_after_ms) + " ms): set a shorter poll or a longer stale limit.";
  }
  return {};
}

// Expects options that validOptions and choiceProblem have accepted. Only the address of facts is
// kept, so it must refer to an entry that outlives the session.
pondrix::SessionOptions sessionOptionsOf(const pondrix_options& options, const pondrix::ProtocolFacts& facts,
                                         const pondrix::Framing& framing) {
  pondrix::SessionOptions result;
  result.protocol = &facts;
  result.framing = framing;
  // A 0 is passed on as it is; in SessionOptions it means the protocol's own rate too.
  result.pollInterval = std::chrono::milliseconds(options.poll_interval_ms);
  result.baudRate = options.baud_rate;
  result.staleAfter = std::chrono::milliseconds(options.stale_after_ms);
  result.reconnect = options.reconnect != 0;
  result.reconnectMin = std::chrono::milliseconds(options.reconnect_min_ms);
  result.reconnectMax = std::chrono::milliseconds(options.reconnect_max_ms);
  result.connectTimeout = std::chrono::milliseconds(options.connect_timeout_ms);
  result.openAbsent = options.open_absent != 0;
  // Assigning a null pointer to a std::string is undefined, so null keeps the empty default, which
  // means no daily log.
  if (options.log_directory != nullptr) result.logDirectory = options.log_directory;
  return result;
}

// The callers check the range first. A command added to that range needs a case here, or it would
// be sent as a calibration.
pondrix::WeighingCommand weighingCommandOf(int command) {
  switch (command) {
    case PONDRIX_COMMAND_ZERO: return pondrix::WeighingCommand::Zero;
    case PONDRIX_COMMAND_FORCE_ZERO: return pondrix::WeighingCommand::ForceZero;
    case PONDRIX_COMMAND_TARE: return pondrix::WeighingCommand::Tare;
    case PONDRIX_COMMAND_ZERO_POINT: return pondrix::WeighingCommand::ZeroPoint;
    case PONDRIX_COMMAND_PRESET_TARE: return pondrix::WeighingCommand::PresetTare;
    case PONDRIX_COMMAND_CLEAR_TARE: return pondrix::WeighingCommand::ClearTare;
    default: return pondrix::WeighingCommand::Calibrate;
  }
}

// An outcome still pending when the time is up falls to the default and is reported as not
// confirmed.
int outcomeCode(pondrix::CommandOutcome outcome) {
  switch (outcome) {
    case pondrix::CommandOutcome::Confirmed: return PONDRIX_OUTCOME_CONFIRMED;
    case pondrix::CommandOutcome::Superseded: return PONDRIX_OUTCOME_SUPERSEDED;
    case pondrix::CommandOutcome::Refused: return PONDRIX_OUTCOME_REFUSED;
    default: return PONDRIX_OUTCOME_NOT_CONFIRMED;
  }
}

// Details are optional: a null or too short struct is passed over silently, and the host still
// gets the error as the return value.
void describe(pondrix_error_info* why, int error, const pondrix::DeviceError& detail) {
  if (why == nullptr || why->size < sizeof(pondrix_error_info)) return;
  why->error = error;
  why->os_code = detail.osCode;
  // The device's own message is preferred because it is more specific; the general sentence of the
  // code fills in when there is none.
  copyText(why->message, detail.osMessage.empty() ? std::string(pondrix_strerror(error)) : detail.osMessage);
}

// The C callback behind a session's listener, with its reading formatted.
pondrix::SessionListener listenerFor(pondrix_scale* scale, pondrix_callback callback, void* user) {
  // A null callback becomes an empty listener, which is how a host takes its callback away.
  if (callback == nullptr) return nullptr;
  // The handle and the user pointer are captured by value. Capturing a shared_ptr to the session
  // instead would let the session own itself through its listener and never be destroyed.
  return [scale, callback, user](const pondrix::SessionEvent& event) {
    pondrix_reading reading{};
    reading.size = sizeof reading;
    pondrix::fillReading(event.snapshot, reading);
    pondrix_scale_event message{};
    message.size = sizeof message;
    message.kind = static_cast<int>(event.kind);
    message.previous_state = static_cast<int>(event.previous);
    // Points at a local, so the event and its reading are valid just until the callback returns; a
    // host that needs them longer must copy them.
    message.reading = &reading;
    callback(scale, &message, user);
  };
}

// Expects checked options and a scale pointer that is not null. The handle is stored there only
// once the session has started.
int openSession(const char* device, const pondrix_options& options, const pondrix::SessionOptions& chosen,
                pondrix_scale** scale, pondrix_error_info* why) {
  const std::chrono::milliseconds connectTimeout(options.connect_timeout_ms);
  // The timeout is captured by value because the session keeps the opener and calls it again for
  // reconnects, long after this function has returned.
  auto session = std::make_shared<Session>(
      device, chosen,
      [connectTimeout](const std::string& name, const pondrix::OpenInterrupt& interrupt,
                       pondrix::DeviceError& error) {
        return pondrix::openAnyDevice(name, connectTimeout, interrupt, error);
      });
  // The handle exists before the reader, so the first callback can use it.
  const std::uintptr_t number = theSessions.add(session);
  pondrix_scale* handle = handleOf(number);
  // Set before start, since the reader may report its first event before start returns.
  session->setListener(listenerFor(handle, options.callback, options.user));
  const int started = session->start();
  if (started != PONDRIX_OK) {
    // The handle may already have reached a callback, so it is taken out of the registry and later
    // calls with it find nothing. The local shared_ptr keeps the session alive for reading its
    // error below.
    theSessions.remove(number);
    describe(why, started, session->lastError());
    return started;
  }
  *scale = handle;
  return PONDRIX_OK;
}

}  // namespace

// Defined here because the registry is private to this file; withSession reaches it through the
// declaration in session_lookup.h. An unknown or closed handle gives an empty pointer, which
// withSession turns into PONDRIX_ERR_CLOSED.
std::shared_ptr<Session> pondrix::findSession(pondrix_scale* scale) {
  return theSessions.find(handleNumber(scale));
}

extern "C" {

const char* PONDRIX_CALL pondrix_strerror(int error) { return pondrix::errorTexts(error).sentence; }

const char* PONDRIX_CALL pondrix_error_name(int error) { return pondrix::errorTexts(error).name; }

const char* PONDRIX_CALL pondrix_version(void) { return PONDRIX_VERSION_STRING; }

// A host lists the protocols by counting up from 0 until it gets null.
const char* PONDRIX_CALL pondrix_protocol_name(int index) {
  const std::vector<pondrix::ProtocolFacts>& known = pondrix::knownProtocols();
  if (index < 0 || static_cast<std::size_t>(index) >= known.size()) return nullptr;
  // Handed out as a C string without a length, so each protocol's name must be followed by a NUL.
  return known[static_cast<std::size_t>(index)].name.data();
}

// Takes an int so that a value outside the enumeration gets "unknown" rather than an invalid cast.
const char* PONDRIX_CALL pondrix_state_name(int state) {
  switch (state) {
    case PONDRIX_STATE_CONNECTING: return "connecting";
    case PONDRIX_STATE_LIVE: return "live";
    case PONDRIX_STATE_STALE: return "stale";
    case PONDRIX_STATE_DISCONNECTED: return "disconnected";
    case PONDRIX_STATE_CLOSED: return "closed";
    default: return "unknown";
  }
}

// This form is not told how long the host's struct is, so it assumes the oldest layout and writes
// nothing beyond it. The later fields need pondrix_options_init_size.
void PONDRIX_CALL pondrix_options_init(pondrix_options* options) {
  pondrix_options_init_size(options, kFirstOptionsSize);
}

int PONDRIX_CALL pondrix_options_init_size(pondrix_options* options, std::size_t size) {
  // Anything shorter than the first layout cannot come from a real host struct and is refused
  // before a byte is written.
  if (options == nullptr || size < kFirstOptionsSize) return PONDRIX_ERR_INVALID_ARGUMENT;
  const pondrix_options defaults = defaultOptions();
  // Only as far as the host's struct reaches: an older host's is shorter.
  std::memcpy(options, &defaults, std::min(size, sizeof defaults));
  // Records what was filled, not what the host asked for: a longer struct gets this library's
  // size, so its unwritten tail is not taken for valid options.
  options->size = std::min(size, sizeof defaults);
  return PONDRIX_OK;
}

void PONDRIX_CALL pondrix_error_info_init(pondrix_error_info* info) {
  if (info == nullptr) return;
  *info = pondrix_error_info{};
  info->size = sizeof *info;
}

// Assumes the oldest layout for the same reason as pondrix_options_init, so fillReading later
// stops before the newer fields.
void PONDRIX_CALL pondrix_reading_init(pondrix_reading* reading) {
  pondrix_reading_init_size(reading, pondrix::kFirstReadingSize);
}

int PONDRIX_CALL pondrix_reading_init_size(pondrix_reading* reading, std::size_t size) {
  if (reading == nullptr || size < pondrix::kFirstReadingSize) return PONDRIX_ERR_INVALID_ARGUMENT;
  pondrix_reading empty{};
  // No weight line has an age yet; 0 would look like a fresh one.
  empty.age_ms = -1;
  std::memcpy(reading, &empty, std::min(size, sizeof empty));
  // fillReading goes by this size, so it must not exceed what the host's struct holds or what this
  // library knows.
  reading->size = std::min(size, sizeof empty);
  return PONDRIX_OK;
}

void PONDRIX_CALL pondrix_settings_init(pondrix_settings* settings) {
  if (settings == nullptr) return;
  *settings = pondrix_settings{};
  settings->size = sizeof *settings;
  // Marks the decimals as not known, as pondrix_get_settings does when the field is not a single
  // digit.
  settings->decimals = -1;
}

int PONDRIX_CALL pondrix_open(const char* device, const pondrix_options* options, pondrix_scale** scale,
                              pondrix_error_info* why) {
  return guarded([&] {
    // A struct short of its size is never read beyond what the caller has.
    const bool sizesRight = (options == nullptr || sized(options)) && (why == nullptr || sized(why));
    // With a wrong size the caller's options are not read at all. The defaults stand in just so
    // that the checks below have something to look at; sizesRight makes them fail anyway.
    const pondrix_options chosen = sizesRight ? optionsFrom(options) : optionsFrom(nullptr);
    const bool valid =
        scale != nullptr && device != nullptr && *device != '\0' && sizesRight && validOptions(chosen);
    // Cleared before any error return, so a failed open cannot leave the host with an old handle
    // that looks like a new one.
    if (scale != nullptr) *scale = nullptr;
    if (!valid) {
      describe(why, PONDRIX_ERR_INVALID_ARGUMENT, {});
      return static_cast<int>(PONDRIX_ERR_INVALID_ARGUMENT);
    }
    const pondrix::ProtocolFacts* facts = nullptr;
    pondrix::Framing framing;
    const std::string problem = choiceProblem(chosen, facts, framing);
    if (!problem.empty()) {
      describe(why, PONDRIX_ERR_INVALID_ARGUMENT,
               pondrix::libraryError(pondrix::DeviceErrorKind::InvalidArgument, problem));
      return static_cast<int>(PONDRIX_ERR_INVALID_ARGUMENT);
    }
    // An empty problem text means facts has been set, so it may be dereferenced here.
    return openSession(device, chosen, sessionOptionsOf(chosen, *facts, framing), scale, why);
  });
}

int PONDRIX_CALL pondrix_close(pondrix_scale* scale) {
  return guarded([&] {
    // Looked up first without removing it, so that a close tried from a callback is refused and
    // leaves the handle working.
    const std::shared_ptr<Session> found = theSessions.find(handleNumber(scale));
    if (!found) return static_cast<int>(PONDRIX_ERR_CLOSED);
    if (found->onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    // The removal decides between threads closing at once: one gets the session, the others get an
    // empty pointer. From here on new calls with the handle find nothing.
    const std::shared_ptr<Session> session = theSessions.remove(handleNumber(scale));
    if (!session) return static_cast<int>(PONDRIX_ERR_CLOSED);  // another thread closed it first
    // Calls that found the session earlier still hold it; their waits return closed, and the
    // object goes with its last holder.
    session->close();
    return static_cast<int>(PONDRIX_OK);
  });
}

int PONDRIX_CALL pondrix_last_error(pondrix_scale* scale, pondrix_error_info* info) {
  if (!sized(info)) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    // A copy, so the code, the number and the message below belong to the same failure even if the
    // reader records another meanwhile.
    const pondrix::DeviceError error = session.lastError();
    const int code = pondrix::errorCodeOf(error.kind);
    info->error = code;
    info->os_code = error.osCode;
    copyText(info->message, error.osMessage.empty() ? std::string(pondrix_strerror(code)) : error.osMessage);
    return PONDRIX_OK;
  });
}

// Succeeds in any state of an open session, stale and disconnected included: the host has to look
// at the reading's state before it trusts the weight.
int PONDRIX_CALL pondrix_read(pondrix_scale* scale, pondrix_reading* reading) {
  if (!sized(reading)) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    pondrix::fillReading(session.snapshot(), *reading);
    return PONDRIX_OK;
  });
}

int PONDRIX_CALL pondrix_wait(pondrix_scale* scale, int condition, int timeout_ms, pondrix_reading* reading) {
  if (reading != nullptr && !sized(reading)) return PONDRIX_ERR_INVALID_ARGUMENT;
  // The range check is what makes the cast to WaitCondition below valid.
  if (timeout_ms < 0 || condition < PONDRIX_WAIT_NEXT || condition > PONDRIX_WAIT_CONFIRMED) {
    return PONDRIX_ERR_INVALID_ARGUMENT;
  }
  return withSession(scale, [&](Session& session) {
    // Readings arrive on the reader thread, so a callback that waited for one would block its own
    // source. With a timeout of 0 nothing sleeps, and the call is let through.
    if (timeout_ms > 0 && session.onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    pondrix::SessionSnapshot last;
    const int result = session.wait(
        static_cast<pondrix::WaitCondition>(condition),
        std::chrono::milliseconds(timeout_ms < kMaxTimeoutMs ? timeout_ms : kMaxTimeoutMs), last);
    // Filled whatever the result, so after a timeout the host still sees the last state and
    // weight.
    if (reading != nullptr) pondrix::fillReading(last, *reading);
    return result;
  });
}

int PONDRIX_CALL pondrix_set_callback(pondrix_scale* scale, pondrix_callback callback, void* user) {
  return withSession(scale, [&](Session& session) {
    // Replaces the callback given to pondrix_open or an earlier call, together with its user
    // pointer. The handle is passed to the callback just as the host gave it here.
    session.setListener(listenerFor(scale, callback, user));
    return PONDRIX_OK;
  });
}

// Like the command functions after it, this returns once the command is sent or refused, without
// waiting for the scale to act. The effect is learned through pondrix_wait with the confirmed
// condition, or by using pondrix_command instead.
int PONDRIX_CALL pondrix_zero(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.zero(); });
}

int PONDRIX_CALL pondrix_force_zero(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.forceZero(); });
}

int PONDRIX_CALL pondrix_tare(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.tare(); });
}

int PONDRIX_CALL pondrix_zero_point(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.zeroPoint(); });
}

int PONDRIX_CALL pondrix_preset_tare(pondrix_scale* scale, double value) {
  return withSession(scale, [&](Session& session) { return session.presetTare(value); });
}

int PONDRIX_CALL pondrix_calibrate(pondrix_scale* scale, double value) {
  return withSession(scale, [&](Session& session) { return session.calibrate(value); });
}

int PONDRIX_CALL pondrix_clear_tare(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.clearTare(); });
}

int PONDRIX_CALL pondrix_command(pondrix_scale* scale, int command, double value, int timeout_ms,
                                 int* outcome, pondrix_reading* reading) {
  if (outcome != nullptr) *outcome = PONDRIX_OUTCOME_REFUSED;  // until something was sent
  if (reading != nullptr && !sized(reading)) return PONDRIX_ERR_INVALID_ARGUMENT;
  // Needed before weighingCommandOf, which would map an unknown number to a calibration.
  if (timeout_ms < 0 || command < PONDRIX_COMMAND_ZERO || command > PONDRIX_COMMAND_CLEAR_TARE) {
    return PONDRIX_ERR_INVALID_ARGUMENT;
  }
  return withSession(scale, [&](Session& session) {
    // The outcome is read from later readings, which cannot arrive while their thread is held in a
    // callback.
    if (timeout_ms > 0 && session.onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    const Session::CommandResult result =
        session.command(weighingCommandOf(command), value,
                        std::chrono::milliseconds(timeout_ms < kMaxTimeoutMs ? timeout_ms : kMaxTimeoutMs));
    // Replaces the early "refused" with the session's own verdict. The outcome and the returned
    // error are separate: the error is 0 only for a confirmed command.
    if (outcome != nullptr) *outcome = outcomeCode(result.outcome);
    if (reading != nullptr) pondrix::fillReading(result.reading, *reading);
    return result.error;
  });
}

int PONDRIX_CALL pondrix_send_command(pondrix_scale* scale, int command, double value, uint64_t* ticket) {
  // Required, unlike the outputs of pondrix_command, because the ticket is the host's sole means
  // of asking for this command's outcome.
  if (ticket == nullptr) return PONDRIX_ERR_INVALID_ARGUMENT;
  *ticket = 0;
  if (command < PONDRIX_COMMAND_ZERO || command > PONDRIX_COMMAND_CLEAR_TARE)
    return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    // Written straight into the host's variable. It stays 0 when the handle is unknown or the
    // session records nothing, so 0 always means there is nothing to ask about.
    return session.sendCommand(weighingCommandOf(command), value, *ticket);
  });
}

int PONDRIX_CALL pondrix_command_outcome(pondrix_scale* scale, uint64_t ticket, int timeout_ms, int* outcome,
                                         pondrix_reading* reading) {
  if (outcome != nullptr) *outcome = PONDRIX_OUTCOME_REFUSED;  // for a call that answers nothing
  if (reading != nullptr && !sized(reading)) return PONDRIX_ERR_INVALID_ARGUMENT;
  if (timeout_ms < 0) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    if (timeout_ms > 0 && session.onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    // Asks about the ticket's own command, so commands sent after it do not change which one is
    // answered for. A timeout of 0 polls, which suits a host that must not block.
    const Session::CommandResult result = session.outcome(
        ticket, std::chrono::milliseconds(timeout_ms < kMaxTimeoutMs ? timeout_ms : kMaxTimeoutMs));
    if (outcome != nullptr) *outcome = outcomeCode(result.outcome);
    if (reading != nullptr) pondrix::fillReading(result.reading, *reading);
    return result.error;
  });
}

// Sends the question without waiting for the reply. The reader keeps the reply when it comes, and
// pondrix_get_settings then shows it.
int PONDRIX_CALL pondrix_request_settings(pondrix_scale* scale) {
  return withSession(scale, [](Session& session) { return session.requestSettings(); });
}

int PONDRIX_CALL pondrix_get_settings(pondrix_scale* scale, pondrix_settings* settings) {
  if (!sized(settings)) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    const pondrix::SettingsRecord record = session.settings();
    // Tells a record the scale has sent from the one the session starts with: it stays 0 until the
    // first settings reply.
    settings->received = session.snapshot().settingsReplies > 0;
    for (std::size_t i = 0; i < pondrix::kSettingsFieldCount; ++i)
      copyText(settings->fields[i], std::string(record.field(i)));
    const std::string_view decimals = record.field(0);
    // Just a single digit counts: "2" gives 2, while an empty field, a blank or "12" gives -1.
    settings->decimals =
        decimals.size() == 1 && decimals[0] >= '0' && decimals[0] <= '9' ? decimals[0] - '0' : -1;
    return PONDRIX_OK;
  });
}

int PONDRIX_CALL pondrix_send_settings(pondrix_scale* scale, const pondrix_settings* settings) {
  if (!sized(settings)) return PONDRIX_ERR_INVALID_ARGUMENT;
  pondrix::SettingsRecord record;
  for (std::size_t i = 0; i < pondrix::kSettingsFieldCount; ++i) {
    const std::size_t width = pondrix::kSettingsLayout[i].width;
    const char* field = settings->fields[i];
    // Bounded by the array, since a host may fill a field to its last byte without a NUL.
    const std::size_t length = strnlen(field, sizeof settings->fields[i]);
    // The bounded copy gives strpbrk the terminated text it needs. The length is compared with the
    // layout's width, not with the array, so a text that fits the host's struct can still be too
    // long for the record.
    if (length > width || std::strpbrk(std::string(field, length).c_str(), "#\r\n") != nullptr) {
      return PONDRIX_ERR_INVALID_ARGUMENT;
    }
    // Copies the text without a NUL; the check above keeps it within the field's width.
    std::memcpy(record.fields[i].data(), field, length);
  }
  // Reached only with all fields accepted, so one bad field means that nothing is sent.
  return withSession(scale, [&](Session& session) { return session.sendSettings(record); });
}

void PONDRIX_CALL pondrix_line_statistics_init(pondrix_line_statistics* statistics) {
  if (statistics == nullptr) return;
  *statistics = pondrix_line_statistics{};
  statistics->size = sizeof *statistics;
}

int PONDRIX_CALL pondrix_get_line_statistics(pondrix_scale* scale, pondrix_line_statistics* statistics) {
  if (!sized(statistics)) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    // Taken once, so the total below adds up with the counts beside it.
    const Session::Statistics now = session.statistics();
    statistics->bytes = now.bytes;
    statistics->weight_lines = now.weightLines;
    statistics->settings_lines = now.settingsLines;
    statistics->identification_lines = now.identificationLines;
    statistics->undecodable_lines = now.undecodableLines;
    // With 90 weight, 2 settings, 1 identification and 3 undecodable lines this is 96. Overlong
    // lines are reported on their own and not added.
    statistics->lines = now.weightLines + now.settingsLines + now.identificationLines + now.undecodableLines;
    statistics->overlong_lines = now.overlong;
    // Stands for a device that gives no UART counts; 0 would claim that it counted and found no
    // errors.
    const pondrix::UartErrors none{-1, -1, -1, -1};
    const pondrix::UartErrors uart = now.uart.value_or(none);
    statistics->frame_errors = uart.frame;
    statistics->overrun_errors = uart.overrun;
    statistics->parity_errors = uart.parity;
    statistics->breaks = uart.breaks;
    copyText(statistics->last_undecodable, now.lastUndecodable);
    return PONDRIX_OK;
  });
}

int PONDRIX_CALL pondrix_identify(pondrix_scale* scale, int timeout_ms, char* code, size_t size) {
  // The smallest buffer taken, 8 bytes, holds a code of 7 characters and its NUL.
  if (code == nullptr || size < 8 || timeout_ms < 0) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    if (timeout_ms > 0 && session.onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    std::string found;
    const int result = session.identify(std::chrono::milliseconds(timeout_ms), found);
    // One byte is kept for the NUL, so a longer code is cut: 10 characters into a buffer of 8
    // leave the first 7.
    const std::size_t length = found.size() < size - 1 ? found.size() : size - 1;
    std::memcpy(code, found.data(), length);
    // Written whatever the result, so when the session found no code the host gets an empty
    // string. For an unknown handle or a refused call the buffer is left alone.
    code[length] = '\0';
    return result;
  });
}

}  // extern "C"
