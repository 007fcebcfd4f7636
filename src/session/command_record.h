#pragma once

#include <cstdint>

#include "session/command_effect.h"
#include "session/session_snapshot.h"

namespace pondrix {

// What became of one weighing command. Decided once, under the monitor's
// lock, and never changed after.
enum class CommandOutcome {
  Pending,       // written; no weight line has shown its effect yet
  Confirmed,     // a weight line after it showed its own effect
  NotConfirmed,  // the device was lost (or the session closed) first
  Superseded,    // another command was written before its effect showed
  Refused        // nothing to confirm: not sent, or the write failed
};

// One weighing command as the session judges it. A waiter holds its own
// record, so another client's command can never answer for it.
struct CommandRecord {
  explicit CommandRecord(const CommandEffect& what) : effect(what) {}

  CommandEffect effect;
  CommandOutcome outcome = CommandOutcome::Pending;
  bool written = false;   // lines before the write completed judge nothing
  int error = 0;          // why it was refused or not confirmed
  SessionSnapshot shown;  // the reading that confirmed it
};

}  // namespace pondrix
