#include "device/fd_wait_posix.h"

#include <poll.h>

#include <cerrno>

#include "device/wakeup.h"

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

FdWritable waitWritable(int fd, std::chrono::milliseconds limit, const Wakeup& wake) {
  pollfd entries[2] = {{fd, POLLOUT, 0}, {static_cast<int>(wake.native()), POLLIN, 0}};
  const int ready = poll(entries, 2, limit.count() < 0 ? -1 : static_cast<int>(limit.count()));
  if (ready < 0 && errno == EINTR) return FdWritable::Woken;
  if (ready < 0) return FdWritable::Failed;
  if (ready == 0) return FdWritable::TimedOut;
  if (entries[1].revents != 0) return FdWritable::Woken;
  return (entries[0].revents & POLLOUT) != 0 ? FdWritable::Ready : FdWritable::Failed;
}

void restOnDeadLine(std::chrono::milliseconds limit, Wakeup& wake) {
  constexpr std::chrono::milliseconds kRest{5};
  const bool shorter = limit.count() >= 0 && limit < kRest;
  wake.sleep(shorter ? limit : kRest);
}

}  // namespace pondrix
