// Real Windows sleeps in whole ticks of the system timer (15.6 ms by
// default), so Sleep(5) lasts about 16 ms. A high-resolution waitable timer
// (Windows 10 1803 and later) waits the 5 ms without changing the
// system-wide timer resolution; older systems fall back to a plain timer.
#pragma once

#include <windows.h>

#include <chrono>

namespace pondrix {

class Wakeup;

class IdleTimer {
 public:
  IdleTimer();
  ~IdleTimer();
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // Waits for limit or until wake is signalled.
  void wait(std::chrono::milliseconds limit, Wakeup& wake);
  bool highResolution() const { return highResolution_; }

 private:
  HANDLE timer_ = nullptr;
  bool highResolution_ = false;
};

}  // namespace pondrix
