// One reading of a scale as the command-line tool and the service see it:
// the session's pondrix_reading copied out of the C struct, with the time
// it was taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pondrix_session.h"

namespace pondrix::client {

// The session's connection state; the values are pondrix_state's.
enum class ScaleState {
  Connecting = PONDRIX_STATE_CONNECTING,
  Live = PONDRIX_STATE_LIVE,
  Stale = PONDRIX_STATE_STALE,
  Disconnected = PONDRIX_STATE_DISCONNECTED,
  Closed = PONDRIX_STATE_CLOSED
};

// "connecting", "live", "stale", "disconnected", "closed": the library's
// own names (pondrix_state_name).
const char* stateName(ScaleState state);

// A pondrix_state; anything unknown is Closed.
ScaleState toState(int state);

struct Reading {
  ScaleState state = ScaleState::Connecting;
  bool hasWeight = false;  // false until the first weight line since open
  double net = 0;          // 0 when none or out of range
  double tare = 0;
  std::string netText;  // "12.345", "--UL--", "--OL--", "" when none
  std::string tareText;
  std::string unit;
  int decimals = 3;
  bool zero = false;
  bool tared = false;
  bool stable = false;  // only ever true while live
  bool underRange = false;
  bool overRange = false;
  std::uint64_t sequence = 0;  // weight lines decoded since the scale was opened
  std::int64_t ageMs = -1;     // since the last weight line; -1 when none
  std::chrono::system_clock::time_point takenAt{};
  // The service's: whether it may be sold (a pondrix_sale_reason), when asked.
  std::optional<int> saleReason;
};

// The C reading, taken now.
Reading toReading(const pondrix_reading& raw);

// The net as a number; none before the first line and while out of range.
std::optional<double> netValue(const Reading& reading);
// The tare as a number; none before the first line and when the line's
// tare field did not decode.
std::optional<double> tareValue(const Reading& reading);

}  // namespace pondrix::client
