// One scale as the service sees it: a snapshot to read, a stable weight to
// wait for, commands to send, and events on the scale's own reader thread.
// The session API gives the real one; the tests give a scripted fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "pondrix_session.h"

namespace pondrix::serve {

enum class ScaleState { Connecting, Live, Stale, Disconnected, Closed };

// "connecting", "live", "stale", "disconnected", "closed".
const char* stateName(ScaleState state);

// The session's reading, copied out of the C struct.
struct Snapshot {
  ScaleState state = ScaleState::Connecting;
  bool hasWeight = false;
  double net = 0;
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
};

enum class EventKind { Reading, State };

struct ScaleEvent {
  EventKind kind = EventKind::Reading;
  ScaleState previous = ScaleState::Connecting;  // for State
  Snapshot snapshot;
};

enum class Command { Zero, ForceZero, Tare, PresetTare, Calibrate, ZeroPoint };

// What a wait or a command came to: a pondrix_error code (0 is success) and
// the snapshot at its end.
struct WaitResult {
  int error = 0;
  Snapshot snapshot;
};

struct Identification {
  int error = 0;
  std::string code;
};

class ScaleSource {
 public:
  using Listener = std::function<void(const ScaleEvent&)>;

  virtual ~ScaleSource() = default;

  // The device name it was opened with, as the user gave it.
  virtual const std::string& device() const = 0;
  virtual Snapshot read() = 0;
  // Blocks up to timeout for a stable live weight; error is
  // PONDRIX_ERR_TIMEOUT, _STALE or _DISCONNECTED when none came.
  virtual WaitResult waitStable(std::chrono::milliseconds timeout) = 0;
  // value is used by PresetTare and Calibrate; returns a pondrix_error.
  virtual int send(Command command, double value) = 0;
  // Blocks up to timeout for a later reading that shows the last command's
  // own effect (PONDRIX_WAIT_CONFIRMED); error as for waitStable.
  virtual WaitResult waitConfirmed(std::chrono::milliseconds timeout) = 0;
  virtual Identification identify(std::chrono::milliseconds timeout) = 0;
  // What the line carried, for /metrics (pondrix_get_line_statistics); a
  // source that counts nothing reports zeros and no UART counts.
  virtual pondrix_line_statistics lineStatistics() {
    pondrix_line_statistics none{};
    none.size = sizeof none;
    none.frame_errors = none.overrun_errors = none.parity_errors = none.breaks = -1;
    return none;
  }
  // Called on the scale's reader thread for every reading and state
  // change; must not block. Set once, before events matter; an empty
  // listener stops the calls, and after setListener returns the previous
  // listener is not running.
  virtual void setListener(Listener listener) = 0;
};

}  // namespace pondrix::serve
