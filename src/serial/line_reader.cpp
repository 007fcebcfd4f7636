#include "serial/line_reader.h"

#include <exception>
#include <string>
#include <thread>

#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/line.h"
#include "serial/serial_port.h"

namespace pondrix {

LineDrain::LineDrain(SerialPort& port, LineHandler handleLine)
    : port_(port), handleLine_(std::move(handleLine)) {}

LineDrain::LineDrain(SerialPort& port, LineHandler handleLine, const FrameRule& rule)
    : port_(port), handleLine_(std::move(handleLine)), framer_(rule) {}

std::size_t LineDrain::drainWaiting() {
  unsigned char chunk[kLineBufferSize];
  std::size_t total = 0;
  for (;;) {
    std::uint64_t device = 0;
    const std::size_t got = port_.read(chunk, sizeof chunk, &device);
    if (got == 0) return total;
    if (device != framedDevice_) {
      framer_.reset();
      framedDevice_ = device;
    }
    bytesRead_.fetch_add(got, std::memory_order_relaxed);
    framer_.feed(chunk, got,
                 [this](const unsigned char* line, std::size_t count) { handleLine_(line, count); });
    overlongRuns_.store(framer_.overlongRuns(), std::memory_order_relaxed);
    total += got;
    if (got < sizeof chunk) return total;
  }
}

void LineDrain::drainAfterWait(bool inputSaidWaiting) {
  if (drainWaiting() == 0 && inputSaidWaiting && !port_.deviceFailed())
    std::this_thread::sleep_for(kReadPause);
}

LineReader::LineReader(SerialPort& port, LineHandler handleLine, DailyLog& log, const std::atomic<bool>& stop)
    : port_(port), log_(log), stop_(stop), drain_(port, std::move(handleLine)) {}

void LineReader::run() noexcept {
  try {
    loop();
  } catch (const std::exception& failure) {
    logFailure(failure.what());
  } catch (...) {
    logFailure(nullptr);
  }
}

// A silent port costs no wake-ups: the wait ends on input, on a hang-up
// (after a rest, so a dead line never makes this spin) or on interruptWait.
// The read follows the wait at once: a line costs the wait and one read.
void LineReader::loop() {
  while (!stop_) {
    if (!port_.isOpen()) {
      // Without a device there is nothing to block on: poll for one.
      port_.waitForInput(kIdlePoll);
      continue;
    }
    const bool inputSaidWaiting = port_.waitForInput(SerialDevice::kNoLimit);
    if (stop_) return;
    drain_.drainAfterWait(inputSaidWaiting);
  }
}

void LineReader::logFailure(const char* message) noexcept {
  try {
    const bool hasMessage = message != nullptr && *message != '\0';
    log_.log(std::string(msg::kReaderFailed) + (hasMessage ? message : msg::kUnknownException));
  } catch (...) {
    // The thread ends either way; nothing may escape it.
  }
}

}  // namespace pondrix
