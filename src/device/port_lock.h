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
  // For process exit: a killed thread may own the lock, and deleting an
  // owned lock is undefined, so destruction leaves it to the OS instead.
  void abandon() { abandoned_ = true; }

 private:
  struct Native;
  // An abandoned lock stays reachable from a process-wide list, so leak
  // checkers at exit see it kept on purpose, not lost. No allocation: the
  // exit may come while a killed thread holds the heap's lock.
  static void keepReachable(Native* native);

  std::unique_ptr<Native> native_;
  bool abandoned_ = false;
};

}  // namespace pondrix
