/*
 * Backs the port lock with a critical section, which its owning thread can enter again without
 * blocking. With abandoned_ set the section is leaked, because deleting one that is still owned is
 * undefined.
 */
#include <windows.h>

#include "serial/port_lock.h"

namespace pondrix {

struct PortLock::Native {
  CRITICAL_SECTION section;
};

PortLock::PortLock() : native_(std::make_unique<Native>()) { InitializeCriticalSection(&native_->section); }
PortLock::~PortLock() {
  if (abandoned_) {
    static_cast<void>(native_.release());
    return;
  }
  DeleteCriticalSection(&native_->section);
}
void PortLock::lock() { EnterCriticalSection(&native_->section); }
void PortLock::unlock() { LeaveCriticalSection(&native_->section); }

}  // namespace pondrix
