#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "protocol/reading_values.h"

namespace pondrix {

enum class SessionState { Connecting = 0, Live = 1, Stale = 2, Disconnected = 3, Closed = 4 };

using SteadyTime = std::chrono::steady_clock::time_point;

// While no weight line has come since the device last opened, what came
// instead (the public pondrix_no_weight); None once one came, or while the
// device is not open.
enum class NoWeight { None = 0, Nothing = 1, NoLineEnd = 2, Undecodable = 3, RepliesOnly = 4 };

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
  NoWeight noWeight = NoWeight::None;
  std::uint64_t linesSinceOpen = 0;  // lines of every kind since the device last opened

  // Stable as the scale says, and only while live: a frozen weight is never stable.
  bool liveStable() const { return state == SessionState::Live && hasWeight && values.stableFlag; }
};

// A state change, for the session's notifications.
struct StateChange {
  SessionState previous;
  SessionState current;
};

}  // namespace pondrix
