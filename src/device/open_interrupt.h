#pragma once

#include <atomic>
#include <chrono>

#include "device/wakeup.h"

namespace pondrix {

// Lets an open that waits on the network (a name lookup, a TCP connect) end
// as soon as its session closes. The wake-up is the one close signals; the
// stop flag tells a close from the session's other wake-ups, which an open
// must sit through.
struct OpenInterrupt {
  Wakeup& wake;
  const std::atomic<bool>& stop;

  bool stopped() const { return stop.load(); }
};

// Where an open must be done by: one deadline for the lookup and for every
// address tried, so a name with many addresses is bounded as one is.
using OpenDeadline = std::chrono::steady_clock::time_point;

}  // namespace pondrix
