// One scale as the service sees it: a snapshot to read, a stable weight to
// wait for, commands to send, and events on the scale's own reader thread.
// The session API gives the real one; the tests give a scripted fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "client/reading.h"
#include "client/sale_status.h"
#include "client/scale_commands.h"
#include "client/scale_handle.h"
#include "pondrix_session.h"

namespace pondrix::serve {

using client::Command;
using client::CommandResult;
using client::Reading;
using client::SaleResult;
using client::ScaleState;
using client::stateName;

enum class EventKind { Reading, State };

struct ScaleEvent {
  EventKind kind = EventKind::Reading;
  ScaleState previous = ScaleState::Connecting;  // for State
  Reading snapshot;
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
  // The protocol the scale is spoken to in (pondrix_protocol_name's names).
  virtual std::string protocol() const { return "pondrix"; }
  virtual Reading read() = 0;
  // value is used by PresetTare and Calibrate; returns a pondrix_error.
  virtual int send(Command command, double value) = 0;
  // Sends the command and returns at once; ticket receives its number for
  // outcomeOf (0 when nothing was recorded). Returns a pondrix_error.
  virtual int sendTicketed(Command command, double value, std::uint64_t& ticket) = 0;
  // That command's own outcome so far, without waiting: another client's
  // command can supersede it but never confirm it.
  virtual CommandResult outcomeOf(std::uint64_t ticket) = 0;
  virtual Identification identify(std::chrono::milliseconds timeout) = 0;
  // Takes the sale when the weight is sale-ready now (the library's rules
  // and interlock); never waits. A source without the rules sells nothing.
  virtual SaleResult takeSale() {
    return SaleResult{PONDRIX_ERR_NOT_SALE_READY, PONDRIX_SALE_NOT_LIVE, read()};
  }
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
