#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "reader/line_framer.h"

namespace pondrix {

class SerialPort;

// Receives each complete line: buffer of kLineBufferSize bytes, zero beyond count.
using LineHandler = std::function<void(const unsigned char* buffer, std::size_t count)>;

// Reads the bytes waiting on a port in whole reads and frames them into
// lines for a session's reader.
class LineDrain {
 public:
  // After the device said input was waiting and a read brought nothing
  // (a purge on another thread emptied the queue), before looking again.
  static constexpr std::chrono::milliseconds kReadPause{10};

  // rule: where the device's frames end; by default CR LF lines without
  // their LF, as the compatibility functions count a line.
  LineDrain(SerialPort& port, LineHandler handleLine);
  LineDrain(SerialPort& port, LineHandler handleLine, const FrameRule& rule,
            LineFramer::End end = LineFramer::End::KeptWhole);

  // Reads what is waiting and hands on every line; the bytes read. Reads go
  // on while they fill the buffer: a short read took all there was, so the
  // next look is a wait, not another read that would only say "nothing".
  std::size_t drainWaiting();
  // What a reader does after its wait: drains, and rests kReadPause when the
  // device had said input was waiting but none came, so a device that keeps
  // saying so never makes the reader spin.
  void drainAfterWait(bool inputSaidWaiting);

  // Read by any thread: bytes taken from the port, overlong runs dropped.
  std::uint64_t bytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
  std::uint64_t overlongRuns() const { return overlongRuns_.load(std::memory_order_relaxed); }

 private:
  SerialPort& port_;
  LineHandler handleLine_;
  LineFramer framer_;
  // The device the framer's bytes came from: a line is never made of two
  // devices' bytes (a dropped link's half line and the new link's rest).
  std::uint64_t framedDevice_ = 0;
  std::atomic<std::uint64_t> bytesRead_{0};
  std::atomic<std::uint64_t> overlongRuns_{0};
};

}  // namespace pondrix
