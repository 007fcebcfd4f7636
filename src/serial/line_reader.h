#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "serial/line_framer.h"

namespace pondrix {

class DailyLog;
class SerialPort;

// Receives each complete line: buffer of kLineBufferSize bytes, zero beyond count.
using LineHandler = std::function<void(const unsigned char* buffer, std::size_t count)>;

// The reader thread's loop: polls the port, reads the waiting bytes one at a
// time and hands every CR LF line to the decoder on this thread.
class LineReader {
 public:
  static constexpr std::chrono::milliseconds kIdlePoll{5};
  static constexpr std::chrono::milliseconds kReadPause{10};

  LineReader(SerialPort& port, LineHandler handleLine, DailyLog& log, const std::atomic<bool>& stop);

  // Until stop is set, or a failure escapes the line handler (logged).
  void run() noexcept;

 private:
  void loop();
  void readBatch(unsigned count);
  void logFailure(const char* message) noexcept;

  SerialPort& port_;
  LineHandler handleLine_;
  DailyLog& log_;
  const std::atomic<bool>& stop_;
  LineFramer framer_;
};

}  // namespace pondrix
