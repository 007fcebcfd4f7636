/*
 * Opens the scale's slave side and runs a thread that asks for the waiting byte count and polls,
 * until the destructor raises the stop flag.
 */
#include "poll_floor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_support.h"
#include "scale_pty.h"

namespace pondrix::bench {

PollFloor::PollFloor(const ScalePty& scale) {
  fd_ = open(scale.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("poll floor: open failed");
  thread_ = std::thread([this] { run(); });
}

// The loop sees the flag within one poll limit.
PollFloor::~PollFloor() {
  stop_ = true;
  // The descriptor is closed only after the join, because run() uses it until it returns.
  thread_.join();
  close(fd_);
}

void PollFloor::run() {
  while (!stop_) {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return;
    pollfd entry{fd_, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(kPollLimit.count()));
  }
}

}  // namespace pondrix::bench
