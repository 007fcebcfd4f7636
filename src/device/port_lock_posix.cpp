/*
 * Backs the port lock with a std::mutex, which is freed with its owner or, once abandoned, pushed
 * onto a process-wide list.
 */
#include <atomic>
#include <mutex>

#include "device/port_lock.h"

namespace pondrix {

struct PortLock::Native {
  std::mutex mutex;
  Native* nextAbandoned = nullptr;
};

void PortLock::keepReachable(Native* native) {
  static std::atomic<Native*> abandonedLocks{nullptr};
  native->nextAbandoned = abandonedLocks.load();
  // A failed exchange reloads nextAbandoned with the current head, so the body stays empty.
  while (!abandonedLocks.compare_exchange_weak(native->nextAbandoned, native)) {
  }
}

PortLock::PortLock() : native_(std::make_unique<Native>()) {}
PortLock::~PortLock() {
  if (abandoned_) keepReachable(native_.release());
}
void PortLock::lock() { native_->mutex.lock(); }
void PortLock::unlock() { native_->mutex.unlock(); }

}  // namespace pondrix
