/*
 * Waits for a serial descriptor and a wake-up descriptor together, so that another thread can cut
 * a wait short. waitReadable does it with a fresh poll; ReadableWait keeps both registered in
 * epoll and hands over to waitReadable when that cannot be set up. In both, the wake-up outranks
 * the device and is drained before Woken is returned. waitWritable ranks it the same way but
 * leaves the signal standing.
 */
#include "serial/fd_wait_posix.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "serial/wakeup.h"

namespace pondrix {

FdWait waitReadable(int fd, std::chrono::milliseconds limit, Wakeup& wake) {
  pollfd entries[2] = {{fd, POLLIN, 0}, {static_cast<int>(wake.native()), POLLIN, 0}};
  const int timeout = limit.count() < 0 ? -1 : static_cast<int>(limit.count());
  const int ready = poll(entries, 2, timeout);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return FdWait::TimedOut;
  // Input that arrived together with the wake-up is not lost: while it stays unread in the
  // descriptor, the next wait reports it at once.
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

ReadableWait::ReadableWait(int fd) : fd_(fd), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  epoll_event device{};
  device.events = EPOLLIN;
  device.data.fd = fd_;
  if (epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &device) != 0) {
    // With epoll_ back at -1 every later wait takes the poll path, and the destructor has nothing
    // left to close.
    close(epoll_);
    epoll_ = -1;
  }
}

ReadableWait::~ReadableWait() {
  if (epoll_ >= 0) close(epoll_);
}

// The wake-up is the port's, handed in with every wait; it is watched from
// the first wait on, and replaced should another be handed in.
bool ReadableWait::watch(const Wakeup& wake) {
  if (watched_ == &wake) return true;
  const int wakeFd = static_cast<int>(wake.native());
  if (watched_ != nullptr) epoll_ctl(epoll_, EPOLL_CTL_DEL, static_cast<int>(watched_->native()), nullptr);
  // Cleared before the add, so if that fails no wake-up counts as watched: this wait falls back to
  // poll and the next one tries to register again.
  watched_ = nullptr;
  epoll_event entry{};
  entry.events = EPOLLIN;
  entry.data.fd = wakeFd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd, &entry) != 0) return false;
  watched_ = &wake;
  return true;
}

FdWait ReadableWait::wait(std::chrono::milliseconds limit, Wakeup& wake) {
  if (epoll_ < 0 || !watch(wake)) return waitReadable(fd_, limit, wake);
  epoll_event events[2];
  const int timeout = limit.count() < 0 ? -1 : static_cast<int>(limit.count());
  const int ready = epoll_wait(epoll_, events, 2, timeout);
  if (ready <= 0) return FdWait::TimedOut;  // EINTR reads as an early time-out, as for poll
  std::uint32_t device = 0;
  bool woken = false;
  for (int i = 0; i < ready; ++i) {
    if (events[i].data.fd == fd_) {
      device = events[i].events;
    } else {
      woken = true;
    }
  }
  if (woken) {
    wake.drain();
    return FdWait::Woken;
  }
  if ((device & (EPOLLHUP | EPOLLERR)) != 0) return FdWait::HungUp;
  return (device & EPOLLIN) != 0 ? FdWait::Input : FdWait::TimedOut;
}

FdWritable waitWritable(int fd, std::chrono::milliseconds limit, const Wakeup& wake) {
  pollfd entries[2] = {{fd, POLLOUT, 0}, {static_cast<int>(wake.native()), POLLIN, 0}};
  const int ready = poll(entries, 2, limit.count() < 0 ? -1 : static_cast<int>(limit.count()));
  if (ready < 0 && errno == EINTR) return FdWritable::Woken;
  if (ready < 0) return FdWritable::Failed;
  if (ready == 0) return FdWritable::TimedOut;
  if (entries[1].revents != 0) return FdWritable::Woken;
  // POLLERR or POLLHUP without POLLOUT ends the poll too, and counts as a failure.
  return (entries[0].revents & POLLOUT) != 0 ? FdWritable::Ready : FdWritable::Failed;
}

}  // namespace pondrix
