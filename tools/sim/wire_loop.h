#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "scale_session.h"

namespace pondrix::sim {

struct WireTiming {
  double rate = 10.0;  // weight lines per second; 0: as fast as the device takes them
  double baud = 0.0;   // 0: bytes go out as fast as the device takes them
  std::optional<double> duration;
  std::optional<double> hangupAfter;
};

// Drives a session on a non-blocking device: sends lines on time, paces
// bytes at the baud rate, answers commands, until a signal or a deadline.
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

  WireLoop(ScaleSession& session, int device, int signals, WireTiming timing);

  End run();

 private:
  struct Pending {
    Outgoing outgoing;
    bool weight = false;  // part of a timed weight line, not a reply
    std::size_t written = 0;
  };

  double elapsed() const;
  void queue(std::vector<Outgoing> outgoing, bool weight);
  void sendLineIfDue(double now);
  void writeReady(double now);
  bool writeFront(double now);
  void readCommands(double now);
  std::optional<double> wakeAfter(double now) const;
  bool weightPending() const;

  ScaleSession& session_;
  int device_;
  int signals_;
  WireTiming timing_;
  std::chrono::steady_clock::time_point start_;
  std::deque<Pending> queue_;
  double nextLineAt_ = 0.0;
  double wireFreeAt_ = 0.0;
  bool deviceFull_ = false;
};

}  // namespace pondrix::sim
