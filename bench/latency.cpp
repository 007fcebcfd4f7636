/*
 * Measures on two threads: the caller sends the lines and stamps each LF, while a host thread
 * polls and stamps the values as they show. The stamps need no lock, since each array has one
 * writer and the results are read after the join; seenUpTo tells the sender when to go on.
 */
#include "latency.h"

#include <atomic>
#include <random>
#include <thread>

#include "bench_support.h"
#include "scale_pty.h"

namespace pondrix::bench {

using namespace std::chrono_literals;

LatencyResult measureLatency(ScalePty& scale, unsigned lines, const std::function<unsigned long()>& current,
                             const HostProbe& probe) {
  std::vector<Clock::time_point> sentAt(lines);
  std::vector<Clock::time_point> seenAt(lines);
  std::vector<char> seen(lines, 0);
  std::atomic<unsigned> seenUpTo{0};
  std::atomic<bool> done{false};

  std::thread host([&] {
    if (probe.started) probe.started();
    unsigned next = 0;
    while (next < lines && !done) {
      const unsigned long value = current();
      const auto now = Clock::now();
      while (next < lines && value >= next + 1) {
        seen[next] = value == next + 1;
        seenAt[next] = now;
        seenUpTo = ++next;
      }
    }
    if (probe.ended) probe.ended();
  });

  std::mt19937 random(7);
  std::uniform_int_distribution<int> gapMicros(0, 500);
  for (unsigned i = 0; i < lines; ++i) {
    scale.send(numberedLine(i + 1));
    std::this_thread::sleep_for(1ms);
    sentAt[i] = Clock::now();
    scale.send("\n");
    // A lost line costs at most this wait, not the run.
    const auto patience = Clock::now() + 200ms;
    while (seenUpTo.load() <= i && Clock::now() < patience) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(gapMicros(random)));
  }
  done = true;
  host.join();

  LatencyResult result;
  for (unsigned i = 0; i < lines; ++i) {
    if (seen[i]) {
      result.seconds.push_back(std::chrono::duration<double>(seenAt[i] - sentAt[i]).count());
    } else {
      ++result.lost;
    }
  }
  return result;
}

}  // namespace pondrix::bench
