#include "client/reading.h"

namespace pondrix::client {

const char* stateName(ScaleState state) { return pondrix_state_name(static_cast<int>(state)); }

ScaleState toState(int state) {
  switch (state) {
    case PONDRIX_STATE_CONNECTING:
    case PONDRIX_STATE_LIVE:
    case PONDRIX_STATE_STALE:
    case PONDRIX_STATE_DISCONNECTED: return static_cast<ScaleState>(state);
    default: return ScaleState::Closed;
  }
}

Reading toReading(const pondrix_reading& raw) {
  Reading reading;
  reading.state = toState(raw.state);
  reading.hasWeight = raw.has_weight != 0;
  reading.net = raw.net;
  reading.tare = raw.tare;
  reading.netText = raw.net_text;
  reading.tareText = raw.tare_text;
  reading.unit = raw.unit;
  reading.decimals = raw.decimals;
  reading.zero = raw.zero != 0;
  reading.tared = raw.tared != 0;
  reading.stable = raw.stable != 0;
  reading.underRange = raw.under_range != 0;
  reading.overRange = raw.over_range != 0;
  reading.sequence = raw.sequence;
  reading.ageMs = raw.age_ms;
  reading.takenAt = std::chrono::system_clock::now();
  return reading;
}

std::optional<double> netValue(const Reading& reading) {
  if (!reading.hasWeight || reading.underRange || reading.overRange) return std::nullopt;
  return reading.net;
}

// A tare field the scale sent garbled has no text: its number is the
// library's 0, a tare the scale never sent, so there is none to show.
std::optional<double> tareValue(const Reading& reading) {
  if (!reading.hasWeight || reading.tareText.empty()) return std::nullopt;
  return reading.tare;
}

}  // namespace pondrix::client
