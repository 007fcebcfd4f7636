// The library on a pseudo-terminal, driven through its exported functions as
// a host drives it: wire-to-reading latency next to a reference reader,
// sustained line rate with every line logged (beside the least one line can
// cost: one read(), its decode and its log append), idle CPU of a silent
// port and a silent session, and memory under reading calls. Usage: pondrix_wire_bench
// latency|throughput|idle|memory
// [--smoke] [--report=PATH], or pondrix_wire_bench sustain RATE SECONDS to
// hold one line rate while a profiler watches.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "latency.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "poll_floor.h"
#include "pondrix.h"
#include "protocol/pondrix_format.h"
#include "protocol/weight_line.h"
#include "reference_reader.h"
#include "scale_pty.h"
#include "session_on_pty.h"
#include "support/scale_lines.h"

namespace pondrix::bench {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal passes bytes on as fast as they are written whatever its baud rate, so this
// value does not limit the line rates measured here.
constexpr int kPortBaud = 115200;
using weight_line::kNet;

// Opens the pty's slave through the exported function, as a host would.
class LibraryOnPty {
 public:
  // If this throws, the destructor does not run, so CloseScale is called only for a port that was
  // opened.
  explicit LibraryOnPty(ScalePty& scale) {
    if (OpenDevice(scale.slavePath().c_str(), kPortBaud) != 1) throw std::runtime_error("OpenDevice failed");
  }
  // These exported calls take no handle, so the object stands for a port the whole process shares.
  // The benchmarks keep one alive at a time and let its scope end before the next reader starts.
  ~LibraryOnPty() { CloseScale(); }
  LibraryOnPty(const LibraryOnPty&) = delete;
  LibraryOnPty& operator=(const LibraryOnPty&) = delete;
};

// The numbered value the library shows now; 0 before any line.
unsigned long libraryValue() {
  const char* weight = GetStringWeight();
  return weight ? std::strtoul(weight, nullptr, 10) : 0;
}

unsigned long referenceValue(const ReferenceReader& reader) {
  const std::string line = reader.lastLine();
  // Covers the empty text before the first line as well as a short one. Without it, substr would
  // throw when the text ends before the net field starts.
  if (line.size() < kNet.position + kNet.width) return 0;
  return std::strtoul(line.substr(kNet.position, kNet.width).c_str(), nullptr, 10);
}

// Polls every 200 µs, so the answer can come about that much late. It tests for equality, not for
// having passed the value, so callers should wait for the last value they sent; an earlier one
// could come and go between two looks.
bool waitForValue(const std::function<unsigned long()>& current, unsigned long value,
                  std::chrono::milliseconds patience) {
  const auto end = Clock::now() + patience;
  while (Clock::now() < end) {
    if (current() == value) return true;
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// ---- latency ----

void runLatency(const Options& options) {
  const unsigned lines = options.smoke ? 50 : 2000;
  ScratchDirectory scratch;
  LatencyResult library;
  LatencyResult reference;
  {
    ScalePty scale;
    LibraryOnPty open(scale);
    // Each reader gets a pseudo-terminal of its own and is gone before the other starts, so they
    // do not compete for the processor. Both go through the same measurement, and only the
    // function that fetches the current value differs.
    library = measureLatency(scale, lines, libraryValue);
  }
  {
    ScalePty scale;
    ReferenceReader reader(scale);
    reference = measureLatency(scale, lines, [&] { return referenceValue(reader); });
  }
  const Distribution ours = distributionOf(library.seconds);
  const Distribution theirs = distributionOf(reference.seconds);
  const double ratio = ours.median / theirs.median;

  Report report(options, "Wire-to-reading latency (final LF written → GetStringWeight shows the value)");
  report.line(format("%u numbered lines each; a host thread spins on the reading.", lines));
  report.line("");
  report.row({"reader", "median", "p99", "max", "lines not seen"});
  report.row({"---", "---", "---", "---", "---"});
  report.row({"Pondrix (OpenDevice + GetStringWeight)", microseconds(ours.median), microseconds(ours.p99),
              microseconds(ours.max), format("%u", library.lost)});
  report.row({"reference blocking reader", microseconds(theirs.median), microseconds(theirs.p99),
              microseconds(theirs.max), format("%u", reference.lost)});
  // Not measured but worked out from the line length, to set the latencies beside the time a real
  // serial line would need for the same bytes.
  report.row({"one line on the wire at 9600 baud", microseconds(lineWireSeconds(9600)), "", "", ""});
  report.row({"one line on the wire at 115200 baud", microseconds(lineWireSeconds(115200)), "", "", ""});
  report.line("");
  report.line(format("Pondrix against the reference: %.2f× at the median, %.2f× at p99.", ratio,
                     ours.p99 / theirs.p99));
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  // The verdict uses the ratio of the medians: 21 µs against 20 µs is 1.05 and passes, 23 µs
  // against 20 µs is 1.15 and does not. The other two targets look at the library alone.
  report.target("median within 1.1× of the reference", format("%.2f×", ratio), ratio <= 1.1);
  report.target("p99 under 1 ms", microseconds(ours.p99), ours.p99 < 1e-3);
  report.target("no line missed", format("%u", library.lost), library.lost == 0);
}

// ---- throughput ----

struct RateResult {
  double asked = 0;
  double sent = 0;   // lines per second the scale managed to write
  double drain = 0;  // seconds from the last write until the reading showed it
  unsigned fullTimes = 0;
  bool allLogged = false;
  double cpuPerLine = 0;  // CPU seconds per line of every thread but the scale's (this one)
  // All four conditions must hold. At 10000 lines/s asked, the scale must have written at least
  // 9700 a second without finding the pty full, and the last line must show within 100 ms.
  bool sustained() const { return allLogged && fullTimes == 0 && sent >= 0.97 * asked && drain <= 0.1; }
};

// Keeps one port open over a series of rates. Members are destroyed in reverse order, so the
// library closes its port before the pseudo-terminal goes away.
class ThroughputRig {
 public:
  explicit ThroughputRig(const ScratchDirectory& scratch) : log_(scratch.path()), open_(scale_) {}

  // rate 0: as fast as the pty takes them.
  RateResult run(double rate, unsigned lines) {
    // Sends the lines from this thread, waits for the last value to show, then checks the log. CPU
    // time is taken from the other threads only, so the cost of playing the scale stays out of the
    // result.
    RateResult result;
    result.asked = rate;
    const unsigned long first = next_;
    const double cpuBefore = cpuSecondsOfOtherThreads();
    const auto start = Clock::now();
    std::string batch;
    for (unsigned written = 0; written < lines;) {
      const unsigned due =
          rate > 0 ? std::min<unsigned>(lines, static_cast<unsigned>(secondsSince(start) * rate) + 1) : lines;
      // At most 256 lines go into one write. At rate 0 everything is due from the start, so the
      // loop writes full batches back to back until the lines run out.
      const unsigned upTo = std::min(due, written + 256);
      batch.clear();
      for (; written < upTo; ++written) batch += numberedLine(static_cast<unsigned>(next_++)) + "\n";
      if (!batch.empty()) result.fullTimes += scale_.send(batch);
      // Sleeps only once it has caught up. With 301 lines due and none written, 256 go out first
      // and the other 45 or more follow at once, so a late wake-up is made good without another
      // pause.
      if (rate > 0 && written == due) std::this_thread::sleep_for(50us);
    }
    const auto lastWrite = Clock::now();
    const bool arrived = waitForValue(libraryValue, next_ - 1, 10s);
    // A last line that never showed gets a huge drain time, which fails the 100 ms limit in
    // sustained().
    result.drain = arrived ? secondsSince(lastWrite) : 1e9;
    const double elapsed = std::chrono::duration<double>(lastWrite - start).count();
    // A paced run is judged by how fast the scale could write. A burst may still be sitting in
    // buffers after the last write, so its drain time counts too: 100000 lines written in 0.8 s
    // and drained in 0.2 s make 100000 lines/s.
    result.sent = rate > 0 ? lines / elapsed : lines / (elapsed + result.drain);
    // Read after the wait for the last value, so the work on lines still queued at the last write
    // is included.
    result.cpuPerLine = (cpuSecondsOfOtherThreads() - cpuBefore) / lines;
    result.allLogged = arrived && loggedInOrder(first, lines);
    return result;
  }

 private:
  // Every line of the run appears in the log, once, in order.
  bool loggedInOrder(unsigned long first, unsigned lines) {
    const std::vector<unsigned long> values = loggedNetValues(log_.newLines());
    // Comparing the count first catches lost and repeated lines and keeps the loop inside the
    // vector. With first = 201 and three lines, only 201, 202, 203 passes; 201, 203, 203 fails at
    // the second entry.
    if (values.size() != lines) return false;
    for (unsigned i = 0; i < lines; ++i) {
      if (values[i] != first + i) return false;
    }
    return true;
  }

  LogFollower log_;
  ScalePty scale_;
  LibraryOnPty open_;
  // Carries on from run to run, so the value a run waits for cannot already be showing from the
  // one before.
  unsigned long next_ = 1;
};

// ---- the least a line costs ----

struct LineFloor {
  double perLine = 0;    // one read() of a waiting line + the library's decode of it, log append included
  double logAppend = 0;  // the log append alone
};

double medianOf(std::vector<double> samples) { return distributionOf(std::move(samples)).median; }

// Timed on this thread with the decoder and log the reader uses, each line
// already waiting on the pty, as when the reader wakes. The log goes to a
// directory of its own, out of the throughput's sight.
LineFloor measureFloor(unsigned lines) {
  // Declared before the log, so the directory is removed only after the log that writes into it is
  // destroyed.
  test::TempDir directory;
  DailyLog log(directory.path());
  log.setEnabled(true);
  PondrixFormat format;
  LatestReplies replies;
  LineEffects effects(format, replies, log);
  ScalePty scale;
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK makes
  // a read without data return instead of hanging the benchmark.
  const int fd = ::open(scale.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("floor: open failed");
  std::vector<double> perLine;
  char bytes[64];
  for (unsigned i = 0; i < lines; ++i) {
    scale.send(numberedLine(i + 1) + "\n");
    int waiting = 0;
    // Spins until the whole line is waiting, so the timed read neither waits nor comes up short.
    // If the ioctl fails the loop ends too, and the length check after the read decides.
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting < static_cast<int>(kWireLineBytes)) {
    }
    const auto start = Clock::now();
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got != static_cast<ssize_t>(kWireLineBytes)) throw std::runtime_error("floor: short read");
    const test::LineBuffer line(std::string(bytes, kWireLineBytes - 1));  // as framed: CR kept, LF not
    // The decode is evaluated as an argument, so it finishes before onFrame acts on its result.
    // Both fall inside the timed span, as does the copy into the line buffer above.
    effects.onFrame(line.data.data(), line.count, format.decode(line.data.data(), line.count));
    perLine.push_back(secondsSince(start));
  }
  ::close(fd);
  // Put together once, outside the timing, from the same pieces as a logged weight line, so the
  // loop below times the append and not the building of the text.
  const std::string message =
      std::string(msg::kParsedNet) + " 123456" + msg::kParsedTare + "  0.000" + msg::kParsedUnit + "kg";
  std::vector<double> appends;
  for (unsigned i = 0; i < lines; ++i) {
    const auto start = Clock::now();
    log.log(message);
    appends.push_back(secondsSince(start));
  }
  // Medians keep a few slow rounds, such as one interrupted by the scheduler, from raising the
  // floor the library is compared with.
  return {medianOf(perLine), medianOf(appends)};
}

void runThroughput(const Options& options) {
  // Must equal one of the ladder's rates exactly. Otherwise the CPU cost is never picked up below
  // and its target cannot be met.
  constexpr double kCpuRate = 10000;
  const double seconds = options.smoke ? 0.2 : 3.0;
  const std::vector<double> ladder = {1000, 2000, 5000, 10000, 20000, 30000, 50000, 75000, 100000, 150000};
  ScratchDirectory scratch;
  // Measured before the rig opens the port, so the library's reader is not running beside it.
  const LineFloor floor = measureFloor(options.smoke ? 200 : 5000);
  ThroughputRig rig(scratch);

  Report report(options, "Throughput (paced lines, every one decoded and logged)");
  // The limit in the last sentence is the inverse of the append time: an append of 4 µs allows 1 /
  // 0.000004 = 250000 lines/s, however fast the rest is.
  report.line(
      format("Each rate runs %.1f s. Sustained: every line in the log once and in order, the pty "
             "never full, the scale kept the pace (≥ 97%%), the last line seen ≤ 100 ms after it "
             "was written. The floor, measured in this run: one read() of a line already waiting, "
             "its decode and its log append cost %s (median), of which the log append alone is %s, "
             "which allows at most %.0f lines/s with every line logged.",
             seconds, microseconds(floor.perLine).c_str(), microseconds(floor.logAppend).c_str(),
             1.0 / floor.logAppend));
  report.line("");
  report.row({"asked lines/s", "sent lines/s", "last line seen after", "pty full", "all logged in order",
              "reader CPU per line", "× floor", "sustained"});
  report.row({"---", "---", "---", "---", "---", "---", "---", "---"});
  double best = 0;
  double cpuAtRate = 0;
  for (double rate : ladder) {
    const RateResult result = rig.run(rate, static_cast<unsigned>(rate * seconds));
    report.row({format("%.0f", rate), format("%.0f", result.sent), microseconds(result.drain),
                format("%u", result.fullTimes), result.allLogged ? "yes" : "NO",
                microseconds(result.cpuPerLine), format("%.2f×", result.cpuPerLine / floor.perLine),
                result.sustained() ? "yes" : "no"});
    // Taken before the check below, so the cost is kept even when this rate is not sustained. It
    // stays 0 if the ladder stops at a lower rate.
    if (rate == kCpuRate) cpuAtRate = result.cpuPerLine;
    // Ends at the first rate that fails, which leaves best at the highest one that held, or at 0
    // if the first already failed.
    if (!result.sustained()) break;
    best = rate;
    // The smoke run stops at the rate the CPU target needs and skips the higher ones.
    if (options.smoke && rate >= 10000) break;
  }
  const unsigned burstLines = options.smoke ? 2000 : 100000;
  // Follows the ladder on the same open port. Rate 0 asks for no pace, so the table gives no
  // verdict on it.
  const RateResult burst = rig.run(0, burstLines);
  report.row({"unpaced burst", format("%.0f", burst.sent), microseconds(burst.drain), "-",
              burst.allLogged ? "yes" : "NO", microseconds(burst.cpuPerLine),
              format("%.2f×", burst.cpuPerLine / floor.perLine), "-"});
  report.line("");
  report.row({"line rate", "lines/s", "highest sustained rate as a multiple"});
  report.row({"---", "---", "---"});
  report.row({"115200 baud", format("%.0f", lineRateAt(115200)), format("%.1f×", best / lineRateAt(115200))});
  report.row({"921600 baud", format("%.0f", lineRateAt(921600)), format("%.1f×", best / lineRateAt(921600))});
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  const double cpuRatio = cpuAtRate / floor.perLine;
  // A cost of 0 means the rate was not reached or nothing was measured. Its ratio would be 0 as
  // well and pass, hence the separate test.
  report.target("reader CPU per line at 10,000 lines/s within 3× of the floor",
                format("%s = %.2f×", microseconds(cpuAtRate).c_str(), cpuRatio),
                cpuAtRate > 0 && cpuRatio <= 3.0);
  report.target("≥ 100,000 lines/s sustained with every line logged",
                format("%.0f lines/s (log append limit %.0f lines/s)", best, 1.0 / floor.logAppend),
                best >= 100000);
}

// One paced rate, for a profiler to watch: sustain RATE SECONDS.
void runSustain(const Options& options, double rate, double seconds) {
  ScratchDirectory scratch;
  ThroughputRig rig(scratch);
  // The line count is rate times seconds, so 20000 lines/s for 30 s sends 600000 lines.
  const RateResult result = rig.run(rate, static_cast<unsigned>(rate * seconds));
  Report report(options, format("One paced run at %.0f lines/s for %.1f s", rate, seconds));
  report.row({"sent lines/s", "pty full", "all logged in order", "reader CPU per line", "sustained"});
  report.row({"---", "---", "---", "---", "---"});
  report.row({format("%.0f", result.sent), format("%u", result.fullTimes), result.allLogged ? "yes" : "NO",
              microseconds(result.cpuPerLine), result.sustained() ? "yes" : "no"});
}

// ---- idle ----

struct IdleCost {
  double cpu = 0;    // seconds, all threads but the measuring one
  double share = 0;  // of one core
  double wakesPerSecond = 0;
  double cpuPerWake = 0;  // seconds
};

// Takes the difference of two process-wide counters around a sleep, so whatever is to be measured
// must already be running, and running alone. For example, 0.02 s of CPU and 2000 switches over 10
// s give 0.2% of a core, 200 wakes a second and 10 µs per wake.
IdleCost idleCost(std::chrono::duration<double> span) {
  const double cpuBefore = cpuSecondsOfOtherThreads();
  const long switchesBefore = contextSwitchesOfOtherThreads();
  std::this_thread::sleep_for(span);
  IdleCost cost;
  cost.cpu = cpuSecondsOfOtherThreads() - cpuBefore;
  const long wakes = contextSwitchesOfOtherThreads() - switchesBefore;
  cost.share = cost.cpu / span.count();
  cost.wakesPerSecond = static_cast<double>(wakes) / span.count();
  // With no switches there is nothing to divide by, so the cost per wake is reported as 0.
  cost.cpuPerWake = wakes > 0 ? cost.cpu / static_cast<double>(wakes) : 0;
  return cost;
}

// A session that has turned stale has nothing left to time: from then on
// it costs what it costs for good.
IdleCost silentSessionCost(std::chrono::duration<double> span, bool smoke) {
  ScalePty scale;
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = kPortBaud;
  // Shortens the wait for the stale state in a smoke run. The options must be complete before the
  // session is opened with them.
  if (smoke) options.stale_after_ms = 100;
  SessionOnPty session(scale.slavePath(), &options);
  // Gives the session one reading that can grow old; after this the scale stays silent.
  scale.send(numberedLine(1) + "\n");
  const auto end = Clock::now() + 10s;
  while (session.read().state != PONDRIX_STATE_STALE && Clock::now() < end) std::this_thread::sleep_for(10ms);
  // The loop above also ends when its 10 s run out, so the state is checked again. Measuring a
  // session that is not stale would put the wrong figure in the table.
  if (session.read().state != PONDRIX_STATE_STALE) throw std::runtime_error("the session never turned stale");
  std::this_thread::sleep_for(200ms);  // a snapshot reads stale before the reader has woken to mark it
  return idleCost(span);
}

// Ours against the reference's CPU; 1× when both measured nothing.
double cpuRatio(const IdleCost& ours, const IdleCost& reference) {
  // Avoids a division by zero. If only ours used CPU, the huge ratio makes the target fail instead
  // of hiding the difference.
  if (reference.cpu <= 0) return ours.cpu <= 0 ? 1.0 : 1e9;
  return ours.cpu / reference.cpu;
}

// Each reader has a scope of its own because idleCost adds up every other thread; two readers
// alive together would be counted as one.
void runIdle(const Options& options) {
  const std::chrono::duration<double> span = options.smoke ? 0.5s : 10.0s;
  ScratchDirectory scratch;
  IdleCost port;
  IdleCost session;
  IdleCost floor;
  IdleCost reference;
  {
    ScalePty scale;
    LibraryOnPty open(scale);
    // Lets the work of opening the port and starting the reader pass before the counters are read.
    std::this_thread::sleep_for(100ms);
    port = idleCost(span);
  }
  session = silentSessionCost(span, options.smoke);
  {
    ScalePty scale;
    PollFloor loop(scale);
    floor = idleCost(span);
  }
  {
    ScalePty scale;
    ReferenceReader reader(scale);
    std::this_thread::sleep_for(100ms);
    reference = idleCost(span);
  }
  Report report(options, "Idle cost (port open, scale silent)");
  report.line(
      format("CPU over %.1f s of every thread but the measuring one, as a share of one core; wakes are "
             "those threads' context switches. The session is measured once it has turned stale (it "
             "wakes once for that, at the stale limit). The 5 ms poll loop is what the reader cost "
             "before it blocked.",
             span.count()));
  report.line("");
  report.row({"reader", "CPU", "share of one core", "wakes per second", "CPU per wake"});
  report.row({"---", "---", "---", "---", "---"});
  // Below one wake a second there are too few wakes for a cost per wake to mean much, so a dash is
  // printed.
  const auto row = [&](const char* name, const IdleCost& cost) {
    report.row({name, microseconds(cost.cpu), format("%.4f%%", cost.share * 100),
                format("%.1f", cost.wakesPerSecond),
                cost.wakesPerSecond >= 1 ? microseconds(cost.cpuPerWake) : "-"});
  };
  row("Pondrix port (OpenDevice)", port);
  row("Pondrix session (pondrix_open), stale", session);
  row("bare loop: poll() with a 5 ms limit + FIONREAD", floor);
  row("reference blocking reader", reference);
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  report.target("silent session within 10× of the reference's CPU",
                format("%.1f×", cpuRatio(session, reference)), cpuRatio(session, reference) <= 10);
  // Over the full 10 s, 9 context switches give 0.9 a second and pass, while 10 do not. In the 0.5
  // s smoke run a single switch already counts as 2 a second.
  report.target("silent session under 1 wake-up a second", format("%.1f", session.wakesPerSecond),
                session.wakesPerSecond < 1);
  report.target("silent port within 10× of the reference's CPU", format("%.1f×", cpuRatio(port, reference)),
                cpuRatio(port, reference) <= 10);
  report.target("silent port under 1 wake-up a second", format("%.1f", port.wakesPerSecond),
                port.wakesPerSecond < 1);
}

// ---- memory ----

volatile long gSink = 0;

// One call of each reading function, in turn.
void callEachReading() {
  // Adding the results to a volatile variable keeps the compiler from dropping the calls. Only the
  // pointers are used; the texts behind them are not read.
  gSink += reinterpret_cast<long>(GetStringWeight());
  gSink += reinterpret_cast<long>(GetTareValue());
  gSink += reinterpret_cast<long>(GetWeightUnit());
  gSink += GetPointNumer() + IsZero() + IsTare() + IsStable() + IsLoad() + IsOverLoad();
}
// Must match the number of calls in callEachReading: three texts and six numbers. The loops divide
// by it and round down, so 100000 calls become 11111 rounds.
constexpr unsigned kCallsPerRound = 9;

// Counts 1000 bytes to the kilobyte, in line with the 1000000-byte limit the targets use.
std::string kilobytes(long bytes) { return format("%.1f kB", static_cast<double>(bytes) / 1e3); }
std::string megabytes(long bytes) { return format("%.1f MB", static_cast<double>(bytes) / 1e6); }

// Adds 1 and pads to eight characters: 0 gives 1.000 and 250 gives 1.250, each with three blanks
// in front. The waits compare with the text without those blanks.
std::string decimalNet(unsigned weight) { return format("%8.3f", weight / 1000.0 + 1.0); }

void runMemory(const Options& options) {
  const unsigned steadyCalls = options.smoke ? 100000 : 10000000;
  const unsigned distinctWeights = options.smoke ? 100 : 1000;
  const unsigned callsPerWeight = 1000;
  ScratchDirectory scratch;
  ScalePty scale;
  LibraryOnPty open(scale);

  scale.send(weightLine(" 10.000", decimalNet(0)) + "\n");
  const auto shown = [] {
    const char* weight = GetStringWeight();
    return weight ? std::string(weight) : std::string();
  };
  // Sending returns before the library has handled the line, so this polls for up to 2 s and then
  // reads once more for the answer.
  const auto waitShown = [&](const std::string& text) {
    const auto end = Clock::now() + 2s;
    while (shown() != text && Clock::now() < end) std::this_thread::sleep_for(100us);
    return shown() == text;
  };
  if (!waitShown("1.000")) throw std::runtime_error("first weight never arrived");
  // Warms up with about 10000 calls before the first memory reading, so what is allocated on first
  // use does not count as growth.
  for (unsigned i = 0; i < 10000 / kCallsPerRound; ++i) callEachReading();

  const long steadyBefore = residentBytes();
  for (unsigned i = 0; i < steadyCalls / kCallsPerRound; ++i) callEachReading();
  const long steadyGrowth = residentBytes() - steadyBefore;

  // The steady case repeats one text; this one changes the weight each round, so memory kept for
  // every new text would show up as growth here.
  const long distinctBefore = residentBytes();
  unsigned missed = 0;
  for (unsigned weight = 1; weight <= distinctWeights; ++weight) {
    scale.send(weightLine(" 10.000", decimalNet(weight)) + "\n");
    // Counts weights that never showed. The target below needs this to be 0, because small growth
    // proves nothing if the weights did not arrive.
    if (!waitShown(format("%.3f", weight / 1000.0 + 1.0))) ++missed;
    for (unsigned i = 0; i < callsPerWeight / kCallsPerRound; ++i) callEachReading();
  }
  const long distinctGrowth = residentBytes() - distinctBefore;

  Report report(options, "Memory (resident set growth under reading calls)");
  report.line("Calls go round all nine reading functions.");
  report.line("");
  report.row({"case", "calls", "RSS before", "growth"});
  report.row({"---", "---", "---", "---"});
  report.row({"steady weight", format("%u", steadyCalls), megabytes(steadyBefore), kilobytes(steadyGrowth)});
  report.row({format("%u distinct weights", distinctWeights), format("%u", distinctWeights * callsPerWeight),
              megabytes(distinctBefore), kilobytes(distinctGrowth)});
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  report.target("steady weight: growth ≤ 1 MB", kilobytes(steadyGrowth), steadyGrowth <= 1000000);
  report.target("distinct weights: growth ≤ 1 MB", kilobytes(distinctGrowth),
                distinctGrowth <= 1000000 && missed == 0);
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  const Options options = parseOptions(argc, argv);
  // Without an argument the mode is empty, matches no branch and ends at the usage text.
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    // A missed target is a finding, printed with its verdict; only a
    // benchmark that could not run fails the program.
    if (mode == "latency") return runLatency(options), 0;
    // The comma runs the benchmark, which returns nothing, and then yields 0 as the exit code.
    if (mode == "throughput") return runThroughput(options), 0;
    if (mode == "idle") return runIdle(options), 0;
    if (mode == "memory") return runMemory(options), 0;
    // Takes exactly the rate and the seconds. With any further argument argc is no longer 4 and
    // the usage text is printed.
    if (mode == "sustain" && argc == 4) return runSustain(options, std::atof(argv[2]), std::atof(argv[3])), 0;
  } catch (const std::exception& failure) {
    // Names the mode, so the output shows which benchmark could not run. Exit code 2 is shared
    // with the usage error below.
    std::fprintf(stderr, "pondrix_wire_bench %s: %s\n", mode.c_str(), failure.what());
    return 2;
  }
  std::fprintf(stderr, "usage: %s latency|throughput|idle|memory [--smoke] [--report=PATH]\n", argv[0]);
  return 2;
}
