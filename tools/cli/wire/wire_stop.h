// Ends the technician's tools' listens, and an open that waits on the
// network, from another thread (Ctrl-C carried over by InterruptRelay):
// every listener that shares one sees it within a wait slice, an open at
// once through the wake-up.
#pragma once

#include <atomic>

#include "device/open_interrupt.h"
#include "device/wakeup.h"

namespace pondrix::cli {

class WireStop {
 public:
  // May be raised again: a wait that drained the wake-up is woken anew.
  void raise() {
    raised_ = true;
    wake_.signal();
  }
  bool raised() const { return raised_; }
  Wakeup& wake() { return wake_; }
  OpenInterrupt openInterrupt() { return OpenInterrupt{wake_, raised_}; }

 private:
  Wakeup wake_;
  std::atomic<bool> raised_{false};
};

}  // namespace pondrix::cli
