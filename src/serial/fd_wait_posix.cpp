#include "serial/fd_wait_posix.h"

#include <poll.h>

#include <cerrno>

#include "serial/wakeup.h"

namespace pondrix {

FdWait waitReadable(int fd, std::chrono::milliseconds limit, Wakeup& wake) {
  pollfd entries[2] = {{fd, POLLIN, 0}, {static_cast<int>(wake.native()), POLLIN, 0}};
  const int timeout = limit.count() < 0 ? -1 : static_cast<int>(limit.count());
  const int ready = poll(entries, 2, timeout);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return FdWait::TimedOut;
  if (entries[1].revents != 0) {
    wake.drain();
    return FdWait::Woken;
  }
  // A hung-up pty also polls readable; the caller tells the two apart by
  // what is left to read.
  if (ready < 0 || (entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return FdWait::HungUp;
  if ((entries[0].revents & POLLIN) != 0) return FdWait::Input;
  return FdWait::TimedOut;
}

}  // namespace pondrix
