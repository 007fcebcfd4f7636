/*
 * Passes bytes from the port through the framer to the handler, all on the calling thread. The
 * handler runs inside feed, which clears the line once it returns.
 */
#include "reader/line_drain.h"

#include <thread>

#include "device/serial_port.h"
#include "protocol/line.h"

namespace pondrix {

LineDrain::LineDrain(SerialPort& port, LineHandler handleLine)
    : port_(port), handleLine_(std::move(handleLine)) {}

LineDrain::LineDrain(SerialPort& port, LineHandler handleLine, const FrameRule& rule, LineFramer::End end)
    : port_(port), handleLine_(std::move(handleLine)), framer_(rule, end) {}

std::size_t LineDrain::drainWaiting() {
  unsigned char chunk[kLineBufferSize];
  std::size_t total = 0;
  for (;;) {
    std::uint64_t device = 0;
    const std::size_t got = port_.read(chunk, sizeof chunk, &device);
    if (got == 0) return total;
    // Resetting before feed starts the new device's bytes on an empty line; both counters carry
    // on.
    if (device != framedDevice_) {
      framer_.reset();
      framedDevice_ = device;
    }
    bytesRead_.fetch_add(got, std::memory_order_relaxed);
    framer_.feed(chunk, got,
                 [this](const unsigned char* line, std::size_t count) { handleLine_(line, count); });
    // The framer's count is a plain integer, so other threads read this atomic copy.
    overlongRuns_.store(framer_.overlongRuns(), std::memory_order_relaxed);
    total += got;
    if (got < sizeof chunk) return total;
  }
}

void LineDrain::drainAfterWait(bool inputSaidWaiting) {
  // A failed device skips the rest, so the caller regains control at once.
  if (drainWaiting() == 0 && inputSaidWaiting && !port_.deviceFailed())
    std::this_thread::sleep_for(kReadPause);
}

}  // namespace pondrix
