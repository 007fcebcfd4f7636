#include "serial/line_reader.h"

#include <exception>
#include <string>
#include <thread>

#include "log/daily_log.h"
#include "log/messages.h"
#include "serial/serial_port.h"

namespace pondrix {

LineReader::LineReader(SerialPort& port, LineHandler handleLine, DailyLog& log,
                       const std::atomic<bool>& stop)
    : port_(port), handleLine_(std::move(handleLine)), log_(log), stop_(stop) {}

void LineReader::run() noexcept {
  try {
    loop();
  } catch (const std::exception& failure) {
    logFailure(failure.what());
  } catch (...) {
    logFailure(nullptr);
  }
}

void LineReader::loop() {
  while (!stop_) {
    const unsigned pending = port_.pendingInput();
    if (pending == 0) {
      port_.waitForInput(kIdlePoll);
    } else {
      readBatch(pending);
    }
  }
}

// The stop flag is not looked at inside a batch. A read that brings nothing
// ends the batch: the purge behind it emptied the queue, and a further read
// must not wait for fresh bytes while holding the port lock.
void LineReader::readBatch(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (!port_.isOpen()) {
      std::this_thread::sleep_for(kReadPause);
      continue;
    }
    const std::optional<unsigned char> byte = port_.readByte();
    if (!byte) {
      std::this_thread::sleep_for(kReadPause);
      return;
    }
    if (framer_.push(*byte)) {
      handleLine_(framer_.line(), framer_.count());
      framer_.clear();
    }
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
