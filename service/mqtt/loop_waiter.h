// The MQTT thread's one blocking point: the broker socket becoming ready,
// a wake-up from another thread, or a timeout, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pondrix::mqtt {

struct Readiness {
  bool readable = false;
  bool writable = false;
  bool failed = false;  // the socket hung up or errored
};

class LoopWaiter {
 public:
  LoopWaiter();
  ~LoopWaiter();
  LoopWaiter(const LoopWaiter&) = delete;
  LoopWaiter& operator=(const LoopWaiter&) = delete;

  // Any thread; never blocks. Wake-ups before the next wait are merged.
  void wake();
  // socket < 0: only the wake-up and the timeout.
  Readiness wait(int socket, bool wantWrite, std::chrono::milliseconds timeout);

 private:
#ifdef _WIN32
  std::uintptr_t wakeSocket_;  // a SOCKET
#else
  int wakeFd_ = -1;
#endif
  std::atomic<bool> pending_{false};
};

}  // namespace pondrix::mqtt
