#pragma once

#include <chrono>
#include <cstdint>

namespace pondrix {

// Wakes a reader that waits for input, so stop, close and unload never wait
// for the scale to speak: an eventfd on POSIX, an event on Windows.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void signal();
  // Clears a signal, so the next wait blocks again.
  void drain();
  // Sleeps up to limit (negative: no limit) unless signalled; drains.
  void sleep(std::chrono::milliseconds limit);
  // The file descriptor or HANDLE to wait on beside the device.
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_;
};

}  // namespace pondrix
