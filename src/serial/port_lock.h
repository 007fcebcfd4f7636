#pragma once

#include <memory>

namespace pondrix {

// The port lock: a critical section on Windows, a mutex elsewhere.
// Usable with std::lock_guard.
class PortLock {
 public:
  PortLock();
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  void lock();
  void unlock();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace pondrix
