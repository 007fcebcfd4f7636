// Wire-to-reading latency of numbered lines, for any reader: the scale sends
// a line's first 30 bytes, gives the reader time to take them, then stamps
// and sends the LF; a host thread stamps the first moment `current` shows
// the line's number. `current` may spin (answer at once) or block (answer
// when a line came, or after a short timeout).
#pragma once

#include <functional>
#include <vector>

namespace pondrix::bench {

class ScalePty;

struct LatencyResult {
  std::vector<double> seconds;
  unsigned lost = 0;
};

// Called on the host thread before its first look and after its last, for a
// host whose own cost is part of the figure (a waiter).
struct HostProbe {
  std::function<void()> started;
  std::function<void()> ended;
};

LatencyResult measureLatency(ScalePty& scale, unsigned lines, const std::function<unsigned long()>& current,
                             const HostProbe& probe = {});

}  // namespace pondrix::bench
