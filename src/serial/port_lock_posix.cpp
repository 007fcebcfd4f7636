/*
 * Backs the port lock with a std::mutex. With abandoned_ set the mutex is leaked, because
 * destroying one that is still held is undefined.
 */
#include <mutex>

#include "serial/port_lock.h"

namespace pondrix {

struct PortLock::Native {
  std::mutex mutex;
};

PortLock::PortLock() : native_(std::make_unique<Native>()) {}
PortLock::~PortLock() {
  if (abandoned_) static_cast<void>(native_.release());
}
void PortLock::lock() { native_->mutex.lock(); }
void PortLock::unlock() { native_->mutex.unlock(); }

}  // namespace pondrix
