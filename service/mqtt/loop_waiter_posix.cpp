/*
 * Blocks in poll on an eventfd and, when there is one, the broker socket. Other threads end the
 * wait by writing to the eventfd, and pending_ spares them the write while an earlier wake-up is
 * still untaken.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "service/mqtt/loop_waiter.h"

namespace pondrix::mqtt {

LoopWaiter::LoopWaiter() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) throw std::runtime_error("Cannot create the MQTT thread's wake-up (eventfd failed).");
}

LoopWaiter::~LoopWaiter() { close(wakeFd_); }

void LoopWaiter::wake() {
  if (pending_.exchange(true)) return;
  const std::uint64_t one = 1;
  // Non-blocking: a full counter already means "wake".
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

Readiness LoopWaiter::wait(int socket, bool wantWrite, std::chrono::milliseconds timeout) {
  pollfd entries[2] = {{wakeFd_, POLLIN, 0},
                       {socket, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
  const nfds_t count = socket >= 0 ? 2 : 1;
  const int ready = poll(entries, count, static_cast<int>(timeout.count()));
  Readiness result;
  // A timeout gives 0 and an error, such as an interrupting signal, gives -1; both return with
  // nothing ready, so the caller simply comes round again.
  if (ready <= 0) return result;
  if (entries[0].revents & POLLIN) {
    // Cleared before the read: a wake-up after it writes again, never lost.
    pending_ = false;
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &value, sizeof value);
  }
  if (count == 2) {
    result.readable = (entries[1].revents & POLLIN) != 0;
    result.writable = (entries[1].revents & POLLOUT) != 0;
    // poll reports these three without being asked, and they can arrive together with POLLIN.
    result.failed = (entries[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return result;
}

}  // namespace pondrix::mqtt
