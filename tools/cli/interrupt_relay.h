// Carries Ctrl-C (and SIGTERM on Linux) to a WireStop: a signal handler may
// only raise a flag, and an open that waits on the network, or a listen on
// another thread, waits on a wake-up instead.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/wire/wire_stop.h"

namespace pondrix::cli {

class InterruptRelay {
 public:
  explicit InterruptRelay(WireStop& stop);
  ~InterruptRelay();
  InterruptRelay(const InterruptRelay&) = delete;
  InterruptRelay& operator=(const InterruptRelay&) = delete;

 private:
  void run();

  WireStop& stop_;
  std::mutex mutex_;
  std::condition_variable ending_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace pondrix::cli
