// The Windows DLL under Wine: wire-to-reading latency and sustained line
// rate, as pondrix_wire_bench measures them on Linux. The DLL is loaded
// with LoadLibrary and called through GetProcAddress, as a host does. The
// scale side is the far COM port of the socat pair that tests/wine/wine-run.sh
// links, so every byte crosses socat too: these figures are informational,
// Wine is not Windows. Usage (under wine-run.sh):
// pondrix_wine_wire_bench.exe [--smoke] [--report=PATH]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "device/idle_timer_win32.h"
#include "device/wakeup.h"
#include "pondrix.h"
#include "support/log_file.h"
#include "support/scale_side.h"
#include "wine/dll_host.h"

namespace pondrix::bench {
namespace {

using namespace std::chrono_literals;

// A process can only load a DLL of its own bitness, so the pointer size of this program also names
// the DLL under test.
constexpr const char* kDll = sizeof(void*) == 4 ? "32-bit Pondrix.dll" : "64-bit Pondrix.dll";

unsigned long libraryValue(const test::PondrixApi& api) {
  // A null text counts as 0. The numbered lines start at 1, so 0 cannot be mistaken for a line
  // that was sent.
  const char* weight = api.GetStringWeight();
  return weight ? std::strtoul(weight, nullptr, 10) : 0;
}

// The net values of the weight lines in today's log of `scratch`, in order.
std::vector<unsigned long> loggedValues(const ScratchDirectory& scratch) {
  return loggedNetValues(test::logMessages(scratch.path()));
}

// Members in this order: the DLL is freed (its unload sweep done) before the
// scratch directory goes.
struct Rig {
  ScratchDirectory scratch;
  test::LoadedDll dll;
  const test::PondrixApi& api = dll.api();
  // Has to be open before the constructor body runs, which asks it for the port number the library
  // should open.
  std::unique_ptr<test::ScaleSide> scale = test::openScaleSide(0);
  // Runs on through both wire measurements, so no value is sent twice: if latency ends at 1000,
  // throughput starts at 1001 and a leftover reading cannot pass for a new line.
  unsigned long next = 1;
  Rig() {
    if (api.OpenPort(scale->libraryPortNumber(), 115200) != 1) throw std::runtime_error("OpenPort failed");
  }
  // Runs before the members are destroyed, so the DLL is still loaded and the scale's end still
  // open when the port closes.
  ~Rig() { api.CloseScale(); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

// This thread plays the scale while a second one spins on the reading. Each side stamps its own
// times into slots indexed by line, and the two are paired up once the host thread has ended.
void runLatency(const Options& options, Rig& rig) {
  const unsigned lines = options.smoke ? 20 : 1000;
  std::vector<Clock::time_point> sentAt(lines);
  std::vector<Clock::time_point> seenAt(lines);
  std::vector<char> seen(lines, 0);
  std::atomic<unsigned> seenUpTo{0};
  std::atomic<bool> done{false};
  const unsigned long first = rig.next;
  std::thread host([&] {
    unsigned index = 0;
    while (index < lines && !done) {
      const unsigned long value = libraryValue(rig.api);
      const auto now = Clock::now();
      // A reading may jump past lines the host never caught. With first = 1, index = 3 and a
      // reading of 6, slots 3 and 4 are marked unseen and slot 5, whose value is 6, is marked
      // seen. Without the catch-up the host would wait for values that are already gone.
      while (index < lines && value >= first + index) {
        seen[index] = value == first + index;
        seenAt[index] = now;
        // Tells the sending thread that this slot is settled, seen or not, so it can go on to the
        // next line.
        seenUpTo = ++index;
      }
    }
  });
  for (unsigned i = 0; i < lines; ++i) {
    // The line goes out without its LF and gets 2 ms to cross. The clock starts just before the LF
    // is sent, so the time for the rest of the line stays out of the latency.
    rig.scale->send(numberedLine(static_cast<unsigned>(rig.next++)));
    std::this_thread::sleep_for(2ms);
    sentAt[i] = Clock::now();
    rig.scale->send("\n");
    // A line that never shows costs at most 500 ms here, then the next one is sent.
    const auto patience = Clock::now() + 500ms;
    while (seenUpTo.load() <= i && Clock::now() < patience) std::this_thread::yield();
  }
  // Releases the host if the last lines never showed. The join has to come before the slots are
  // read, since the host writes them without a lock.
  done = true;
  host.join();
  std::vector<double> seconds;
  for (unsigned i = 0; i < lines; ++i) {
    if (seen[i]) seconds.push_back(std::chrono::duration<double>(seenAt[i] - sentAt[i]).count());
  }
  const Distribution result = distributionOf(seconds);
  Report report(options,
                format("%s under Wine (informational): wire-to-reading latency through socat", kDll));
  report.row({"lines", "median", "p99", "max", "lines not seen"});
  report.row({"---", "---", "---", "---", "---"});
  report.row({format("%u", lines), microseconds(result.median), microseconds(result.p99),
              microseconds(result.max), format("%u", lines - static_cast<unsigned>(seconds.size()))});
}

void runThroughput(const Options& options, Rig& rig) {
  const double seconds = options.smoke ? 0.2 : 2.0;
  Report report(options, format("%s under Wine (informational): paced line rates through socat", kDll));
  report.row({"asked lines/s", "sent lines/s", "last line seen after", "all logged in order"});
  report.row({"---", "---", "---", "---"});
  // The latency lines are already in this log, so each rate is checked only against the entries
  // added after this count.
  std::size_t loggedBefore = loggedValues(rig.scratch).size();
  for (double rate : {500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
    const auto lines = static_cast<unsigned>(rate * seconds);
    const unsigned long first = rig.next;
    const auto start = Clock::now();
    std::string batch;
    for (unsigned written = 0; written < lines;) {
      // The + 1 makes the first line due at once. At 1000 lines/s, 10.4 ms after the start, 10 + 1
      // = 11 lines are due, and the ones not yet written go out together.
      const unsigned due = std::min<unsigned>(lines, static_cast<unsigned>(secondsSince(start) * rate) + 1);
      // Caps one write at 256 lines, so a sender that has fallen behind catches up in several
      // steps.
      const unsigned upTo = std::min(due, written + 256);
      batch.clear();
      for (; written < upTo; ++written) batch += numberedLine(static_cast<unsigned>(rig.next++)) + "\n";
      if (!batch.empty()) rig.scale->send(batch);
      std::this_thread::sleep_for(1ms);
    }
    const double sent = lines / secondsSince(start);
    const auto lastWrite = Clock::now();
    const auto end = lastWrite + 10s;
    while (libraryValue(rig.api) != rig.next - 1 && Clock::now() < end) std::this_thread::sleep_for(1ms);
    const double drain = secondsSince(lastWrite);
    const std::vector<unsigned long> logged = loggedValues(rig.scratch);
    // The count must match exactly before any entry is compared, so a lost or doubled line fails
    // here and the index below stays inside the log.
    bool inOrder = logged.size() == loggedBefore + lines;
    for (unsigned i = 0; inOrder && i < lines; ++i) inOrder = logged[loggedBefore + i] == first + i;
    loggedBefore = logged.size();
    report.row({format("%.0f", rate), format("%.0f", sent), microseconds(drain), inOrder ? "yes" : "NO"});
    // The row is already printed, so the first rate that fails is still shown; higher ones are not
    // tried.
    if (!inOrder || drain > 0.1) break;
  }
}

// What the reader's idle wait lasts here: the timer it uses (high
// resolution when the system grants one), a plain waitable timer (its
// fallback) and Sleep(5), each asked for 5 ms.
void runIdleWait(const Options& options) {
  const unsigned waits = options.smoke ? 20 : 400;
  constexpr auto kAsked = std::chrono::milliseconds(5);
  // Times each wait on its own and returns the spread, so the three kinds of wait are compared
  // over the same number of rounds.
  const auto timed = [&](const std::function<void()>& wait) {
    std::vector<double> seconds;
    for (unsigned i = 0; i < waits; ++i) {
      const auto start = Clock::now();
      wait();
      seconds.push_back(secondsSince(start));
    }
    return distributionOf(seconds);
  };
  Wakeup wake;
  IdleTimer reader;
  const Distribution used = timed([&] { reader.wait(kAsked, wake); });
  // With no flags the timer resets itself when a wait returns, and its period of 0 below makes it
  // fire once, so each round arms it again.
  const HANDLE plain = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  const Distribution fallback = timed([&] {
    LARGE_INTEGER due;
    due.QuadPart = -50000;  // 5 ms in 100 ns units, relative
    SetWaitableTimer(plain, &due, 0, nullptr, nullptr, FALSE);
    WaitForSingleObject(plain, INFINITE);
  });
  CloseHandle(plain);
  const Distribution slept = timed([] { Sleep(5); });
  Report report(options, format("%s under Wine (informational): the idle wait, 5 ms asked", kDll));
  report.line(
      format("%u waits each. The reader's timer is %s here.", waits,
             reader.highResolution() ? "high-resolution" : "a plain one (no high-resolution timer offered)"));
  report.line("");
  report.row({"wait", "median", "p99", "max"});
  report.row({"---", "---", "---", "---"});
  const auto row = [&](const char* name, const Distribution& result) {
    report.row({name, microseconds(result.median), microseconds(result.p99), microseconds(result.max)});
  };
  row("the reader's idle timer", used);
  row("plain waitable timer (the fallback)", fallback);
  row("Sleep(5)", slept);
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  const Options options = parseOptions(argc, argv);
  try {
    // Built inside the try block, so a DLL or port that will not open ends in the message and exit
    // code 2. Both wire measurements share it because the line numbers and the log carry over.
    Rig rig;
    runLatency(options, rig);
    runThroughput(options, rig);
    runIdleWait(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pondrix_wine_wire_bench: %s\n", failure.what());
    return 2;
  }
  return 0;
}
