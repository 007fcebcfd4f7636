#include "device/idle_timer_win32.h"

#include "device/wakeup.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace pondrix {
namespace {

// 100 ns units, negative for a relative time.
constexpr LONGLONG kTicksPerMillisecond = 10000;

}  // namespace

IdleTimer::IdleTimer() {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  highResolution_ = timer_ != nullptr;
  if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

IdleTimer::~IdleTimer() {
  if (timer_) CloseHandle(timer_);
}

void IdleTimer::wait(std::chrono::milliseconds limit, Wakeup& wake) {
  const HANDLE wakeEvent = reinterpret_cast<HANDLE>(wake.native());
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(limit.count()) * kTicksPerMillisecond;
  if (!timer_ || !SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(wakeEvent, static_cast<DWORD>(limit.count()));
    return;
  }
  const HANDLE handles[2] = {timer_, wakeEvent};
  WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  CancelWaitableTimer(timer_);
}

}  // namespace pondrix
