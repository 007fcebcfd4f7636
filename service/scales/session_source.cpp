#include "service/scales/session_source.h"

#include <climits>

namespace pondrix::serve {
namespace {

ScaleState toState(int state) {
  switch (state) {
    case PONDRIX_STATE_CONNECTING: return ScaleState::Connecting;
    case PONDRIX_STATE_LIVE: return ScaleState::Live;
    case PONDRIX_STATE_STALE: return ScaleState::Stale;
    case PONDRIX_STATE_DISCONNECTED: return ScaleState::Disconnected;
    default: return ScaleState::Closed;
  }
}

int clampedMs(std::chrono::milliseconds timeout) {
  return timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(std::max<long long>(0, timeout.count()));
}

}  // namespace

Snapshot toSnapshot(const pondrix_reading& reading) {
  Snapshot snapshot;
  snapshot.state = toState(reading.state);
  snapshot.hasWeight = reading.has_weight != 0;
  snapshot.net = reading.net;
  snapshot.tare = reading.tare;
  snapshot.netText = reading.net_text;
  snapshot.tareText = reading.tare_text;
  snapshot.unit = reading.unit;
  snapshot.decimals = reading.decimals;
  snapshot.zero = reading.zero != 0;
  snapshot.tared = reading.tared != 0;
  snapshot.stable = reading.stable != 0;
  snapshot.underRange = reading.under_range != 0;
  snapshot.overRange = reading.over_range != 0;
  snapshot.sequence = reading.sequence;
  snapshot.ageMs = reading.age_ms;
  return snapshot;
}

SessionSource::SessionSource(const ScaleConfig& config) : device_(config.device) {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = config.baud;
  options.open_absent = 1;  // a service starts before its scale is plugged in
  options.callback = &SessionSource::onEvent;
  options.user = this;
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  const int result = pondrix_open(config.device.c_str(), &options, &handle_, &why);
  if (result != PONDRIX_OK) {
    throw ConfigError("Cannot open scale '" + config.name + "' at " + config.device + ": " + why.message);
  }
}

SessionSource::~SessionSource() { pondrix_close(handle_); }

Snapshot SessionSource::read() {
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  if (pondrix_read(handle_, &reading) != PONDRIX_OK) reading.state = PONDRIX_STATE_CLOSED;
  return toSnapshot(reading);
}

WaitResult SessionSource::waitStable(std::chrono::milliseconds timeout) {
  return waitFor(PONDRIX_WAIT_STABLE, timeout);
}

WaitResult SessionSource::waitConfirmed(std::chrono::milliseconds timeout) {
  return waitFor(PONDRIX_WAIT_CONFIRMED, timeout);
}

WaitResult SessionSource::waitFor(int condition, std::chrono::milliseconds timeout) {
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  WaitResult result;
  result.error = pondrix_wait(handle_, condition, clampedMs(timeout), &reading);
  result.snapshot = toSnapshot(reading);
  return result;
}

int SessionSource::send(Command command, double value) {
  switch (command) {
    case Command::Zero: return pondrix_zero(handle_);
    case Command::ForceZero: return pondrix_force_zero(handle_);
    case Command::Tare: return pondrix_tare(handle_);
    case Command::ZeroPoint: return pondrix_zero_point(handle_);
    case Command::PresetTare: return pondrix_preset_tare(handle_, value);
    case Command::Calibrate: return pondrix_calibrate(handle_, value);
  }
  return PONDRIX_ERR_INVALID_ARGUMENT;
}

Identification SessionSource::identify(std::chrono::milliseconds timeout) {
  char code[16] = {};
  Identification result;
  result.error = pondrix_identify(handle_, clampedMs(timeout), code, sizeof code);
  if (result.error == PONDRIX_OK) result.code = code;
  return result;
}

// Not live-checked: a closed session answers with the default.
pondrix_line_statistics SessionSource::lineStatistics() {
  pondrix_line_statistics seen;
  pondrix_line_statistics_init(&seen);
  if (pondrix_get_line_statistics(handle_, &seen) != PONDRIX_OK) return ScaleSource::lineStatistics();
  return seen;
}

void SessionSource::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listener_ = std::move(listener);
}

void PONDRIX_CALL SessionSource::onEvent(pondrix_scale*, const pondrix_scale_event* event, void* user) {
  auto* self = static_cast<SessionSource*>(user);
  ScaleEvent converted;
  converted.kind = event->kind == PONDRIX_EVENT_STATE ? EventKind::State : EventKind::Reading;
  converted.previous = toState(event->previous_state);
  if (event->reading) converted.snapshot = toSnapshot(*event->reading);
  std::lock_guard<std::mutex> lock(self->listenerMutex_);
  if (self->listener_) self->listener_(converted);
}

}  // namespace pondrix::serve
