// The line as the library's reader sees it, for the technician's tools:
// the device opened and set up by the library's own code, every read
// handed on as it arrives, and every line cut and classified by the
// library's own framer and decoder, so a line the tools call a weight line
// is exactly one a session would take.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/wire/wire_stop.h"
#include "device/serial_device.h"
#include "protocol/pondrix_format.h"
#include "reader/line_framer.h"

namespace pondrix::cli {

enum class WireLineKind { Weight, Settings, Identification, Undecodable, Overlong };

struct WireLine {
  WireLineKind kind = WireLineKind::Undecodable;
  std::string bytes;  // CR included; empty for an overlong run (dropped)
};

// One read: its bytes, and the lines they completed.
struct WireChunk {
  std::chrono::steady_clock::time_point at;
  std::string bytes;
  std::vector<WireLine> lines;
};

// Why an open failed, as the library would report it to a session.
struct WireOpenError {
  int error = 0;  // a pondrix_error
  int osCode = 0;
  std::string message;
  // Busy before any open: who has the port open without a lock.
  std::optional<std::string> user;
};

struct WireOpenOptions {
  // Open a port that another program has open too (without a lock): its
  // queues are then never purged. Else such a port is refused as busy.
  bool evenIfBusy = false;
};

class WireListener {
 public:
  // Returns true to go on listening.
  using ChunkHandler = std::function<bool(const WireChunk&)>;

  // nullptr with why filled when the device cannot be opened or set to
  // baud, or another program uses it; nullptr too once stop is raised. The
  // port gets back the settings it had at open when the listener goes.
  static std::unique_ptr<WireListener> open(const std::string& device, int baud,
                                            const WireOpenOptions& options, WireStop& stop,
                                            WireOpenError& why);

  // Sets another rate and framing; the receive side starts empty. False,
  // why filled, when the device refuses it.
  bool setLine(int baud, const Framing& framing, WireOpenError& why);
  bool setBaud(int baud, WireOpenError& why) { return setLine(baud, Framing{}, why); }
  // Until limit passes (however fast bytes come), handle returns false, the
  // stop is raised, or the device fails (false).
  bool listen(std::chrono::milliseconds limit, const ChunkHandler& handle);
  // All bytes, or false.
  bool send(std::string_view bytes);
  bool stopped() const { return stop_.raised(); }
  // The fields of the last weight line decoded.
  Measurement lastWeight() const { return decoder_.fields(); }
  std::string identification() const { return identification_; }
  // Who else had the port open when it was opened with evenIfBusy.
  const std::optional<std::string>& sharedWith() const { return sharedWith_; }

  WireListener(std::unique_ptr<SerialDevice> device, WireStop& stop, std::optional<std::string> sharedWith);

 private:
  std::size_t readPending(WireChunk& chunk);
  void frame(WireChunk& chunk);

  std::unique_ptr<SerialDevice> device_;
  WireStop& stop_;
  std::optional<std::string> sharedWith_;
  PondrixFormat decoder_;
  std::string identification_;  // the last code a reply carried
  LineFramer framer_;
};

}  // namespace pondrix::cli
