#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/scale_protocol.h"
#include "session/command_effect.h"
#include "session/session_snapshot.h"

namespace pondrix {

// What became of one weighing command. Decided once, under the monitor's
// lock, and never changed after.
enum class CommandOutcome {
  Pending,       // written; no weight line has shown its effect yet
  Confirmed,     // a weight line after it showed its own effect, or the scale's acknowledgement
  NotConfirmed,  // the device was lost (or the session closed) first
  Superseded,    // another command was written before its effect showed
  Refused        // nothing to confirm: not sent, the write failed, or the scale refused it
};

// One weighing command as the session judges it. A waiter holds its own
// record, so another client's command can never answer for it.
struct CommandRecord {
  explicit CommandRecord(const CommandEffect& what) : effect(what) {}

  CommandEffect effect;
  // Set for a protocol that answers its commands: only the scale's answer
  // to this command decides it, never a reading.
  std::optional<ScaleCommand> answeredAs;
  std::string scaleReason;  // the scale's own words for a refusal
  CommandOutcome outcome = CommandOutcome::Pending;
  bool written = false;   // lines before the write completed judge nothing
  int error = 0;          // why it was refused or not confirmed
  SessionSnapshot shown;  // the reading that confirmed it
};

}  // namespace pondrix
