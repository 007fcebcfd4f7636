#pragma once

#include <chrono>

namespace pondrix {

class Wakeup;

enum class FdWait { Input, HungUp, Woken, TimedOut };

// poll on fd and the wake-up descriptor together (limit < 0: no limit).
// HungUp only when the line is dead and holds nothing more to read.
FdWait waitReadable(int fd, std::chrono::milliseconds limit, Wakeup& wake);

// waitReadable for a descriptor waited on again and again (a reader's
// device): the two descriptors are registered once with epoll, so a wait
// costs the kernel no set-up and tear-down of a wait on each, as every poll
// call does. Falls back to waitReadable when epoll is refused. One thread
// waits at a time; fd stays owned by the caller and must outlive this.
class ReadableWait {
 public:
  explicit ReadableWait(int fd);
  ~ReadableWait();
  ReadableWait(const ReadableWait&) = delete;
  ReadableWait& operator=(const ReadableWait&) = delete;

  FdWait wait(std::chrono::milliseconds limit, Wakeup& wake);

 private:
  bool watch(const Wakeup& wake);

  const int fd_;
  int epoll_ = -1;
  const Wakeup* watched_ = nullptr;
};

enum class FdWritable { Ready, Woken, TimedOut, Failed };

// poll for room to write on fd beside the wake-up descriptor. The wake-up
// is left signalled, so whoever decides what it meant can still see it.
FdWritable waitWritable(int fd, std::chrono::milliseconds limit, const Wakeup& wake);

}  // namespace pondrix
