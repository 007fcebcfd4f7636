/*
 * An eventfd counter holds the wake-up: signal adds one, which keeps the descriptor readable for
 * any poll until drain or sleep reads it back to zero.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "device/wakeup.h"

namespace pondrix {

Wakeup::Wakeup() : native_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (native_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Wakeup::~Wakeup() { close(static_cast<int>(native_)); }

void Wakeup::signal() {
  const std::uint64_t one = 1;
  // A full counter already wakes the reader; nothing to do on failure.
  [[maybe_unused]] const ssize_t written = write(static_cast<int>(native_), &one, sizeof one);
}

void Wakeup::drain() {
  std::uint64_t count = 0;
  // One read takes the whole count, so three earlier signals clear together; with none pending,
  // EFD_NONBLOCK makes it fail at once instead of blocking.
  [[maybe_unused]] const ssize_t got = read(static_cast<int>(native_), &count, sizeof count);
}

void Wakeup::sleep(std::chrono::milliseconds limit) {
  pollfd entry{static_cast<int>(native_), POLLIN, 0};
  if (poll(&entry, 1, limit.count() < 0 ? -1 : static_cast<int>(limit.count())) > 0) drain();
}

}  // namespace pondrix
