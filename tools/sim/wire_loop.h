#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "sim/uart_mismatch.h"
#include "sim/wire_port.h"
#include "sim/wire_session.h"

namespace pondrix::sim {

struct WireTiming {
  double rate = 10.0;  // weight lines per second; 0: as fast as the device takes them
  double baud = 0.0;   // 0: bytes go out as fast as the device takes them
  std::optional<double> duration;
  std::optional<double> hangupAfter;
};

// How the cable between scale and host spoils what the scale sends.
struct WireCable {
  // The scale's own baud rate (0: whatever the host set). When the host
  // listens at another, it receives what its UART makes of the frames.
  double scaleBaud = 0.0;
  // The rate the host listens at, when the port cannot tell (a socket).
  std::optional<double> readerBaud;
  // How the scale's UART frames a character, and how the host's does: no
  // port shows the host's framing (a pseudo-terminal carries 8N1 whatever
  // the host sets), so it is stated; unstated, the host's matches.
  Framing scaleFraming;
  std::optional<Framing> readerFraming;
  // A null-modem cable where a straight one belongs, or the reverse: the
  // scale's output meets the host's output, so nothing gets through.
  bool crossed = false;
  std::uint64_t seed = 0;
};

// Drives a session on a port: sends lines on time, paces bytes at the baud
// rate, answers commands, until a stop or a deadline. While no host is
// there nothing is sent; the scale itself carries on (its load follows the
// clock, its tare and calibration stay), and each new host starts with an
// empty queue and no half-received command.
class WireLoop {
 public:
  enum class End { Signal, Duration, Hangup };

  // A fragment of a line is followed by this pause, long enough for a host
  // polling its port to see the fragments in separate reads.
  static constexpr double kFragmentPause = 0.008;
  // Paced bytes go out in bursts of about this much wire time.
  static constexpr double kPaceSlice = 0.001;
  // A host that sends commands but never reads gets no more replies queued
  // than this: the rest are dropped, as a scale's full transmitter would.
  static constexpr std::size_t kMaxQueued = 256;

  WireLoop(WireSession& session, WirePort& port, WireTiming timing, WireCable cable = {});

  End run();

 private:
  struct Pending {
    Outgoing outgoing;
    bool weight = false;  // part of a timed weight line, not a reply
    std::size_t written = 0;
    // Wire time per byte written: the bytes a mismatched host receives take
    // the time the scale's own bytes take on the line.
    double byteTime = 0.0;
  };

  double elapsed() const;
  void queue(std::vector<Outgoing> outgoing, bool weight);
  void sendLineIfDue(double now);
  void writeReady(double now);
  bool writeFront(double now);
  void readCommands(double now);
  std::optional<double> wakeAfter(double now) const;
  void followHost();
  bool weightPending() const;
  // The byte time of what is written instead.
  double mismatchBaud(Emission& emission);
  // The scale's end and the host's when they differ, the scale's first.
  std::optional<std::pair<UartSetting, UartSetting>> mismatch() const;
  // What the scale's UART makes of bytes the host sent.
  std::string heardBytes(std::string_view sent);

  WireSession& session_;
  WirePort& port_;
  std::uint64_t host_ = 0;
  WireTiming timing_;
  WireCable cable_;
  UartMismatch uart_;
  UartMismatch inbound_;
  std::chrono::steady_clock::time_point start_;
  std::deque<Pending> queue_;
  double nextLineAt_ = 0.0;
  double wireFreeAt_ = 0.0;
  bool deviceFull_ = false;
};

}  // namespace pondrix::sim
