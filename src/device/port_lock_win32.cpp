// A critical section, not a std::mutex: it is what the DLL has always used,
// it needs no runtime beyond kernel32, and its behaviour at process exit
// (an orphaned one must never be entered) is documented by Windows.
#include <windows.h>

#include <atomic>

#include "device/port_lock.h"
#include "device/test_hooks.h"

namespace pondrix {

struct PortLock::Native {
  CRITICAL_SECTION section;
  Native* nextAbandoned = nullptr;
};

void PortLock::keepReachable(Native* native) {
  static std::atomic<Native*> abandonedLocks{nullptr};
  native->nextAbandoned = abandonedLocks.load();
  while (!abandonedLocks.compare_exchange_weak(native->nextAbandoned, native)) {
  }
}

PortLock::PortLock() : native_(std::make_unique<Native>()) { InitializeCriticalSection(&native_->section); }
PortLock::~PortLock() {
  if (abandoned_) {
    keepReachable(native_.release());
    return;
  }
  DeleteCriticalSection(&native_->section);
}
void PortLock::lock() {
  hook::reach(hook::Point::kTakingPortLock);
  EnterCriticalSection(&native_->section);
}
void PortLock::unlock() { LeaveCriticalSection(&native_->section); }

}  // namespace pondrix
