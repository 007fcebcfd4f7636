// The session API on a pseudo-terminal, as a host uses it: how soon a
// pondrix_wait returns after the line's final byte, next to a reference
// reader whose waiter sleeps on a condition variable, and how soon a session
// is live again after its device reappears. Usage:
// pondrix_session_bench wait|reconnect [--smoke] [--report=PATH]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "latency.h"
#include "pondrix_session.h"
#include "protocol/weight_line.h"
#include "reference_reader.h"
#include "scale_pty.h"
#include "session_on_pty.h"
#include "support/hanging_pty_posix.h"

namespace pondrix::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kPortBaud = 115200;
using weight_line::kNet;
// Short, so a waiter blocked when the run ends notices soon.
constexpr int kWaitLimitMs = 100;

// The init call fills in every default and so comes first; after the assignment it would overwrite
// the baud rate.
pondrix_options benchOptions() {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = kPortBaud;
  return options;
}

// Cuts the fixed net field out of a raw line. strtoul skips the padding in front of the digits,
// and a line too short to hold the field, such as the empty text before the first line, gives 0
// instead of an exception from substr.
unsigned long netOf(const std::string& line) {
  if (line.size() < kNet.position + kNet.width) return 0;
  return std::strtoul(line.substr(kNet.position, kNet.width).c_str(), nullptr, 10);
}

// ---- wait ----

void runWait(const Options& options) {
  const unsigned lines = options.smoke ? 50 : 2000;
  LatencyResult session;
  LatencyResult reference;
  {
    // Each reader gets a pty of its own and is gone before the next one starts, so the two never
    // compete for the processor. Within the block the session is declared after the scale and
    // therefore closes first.
    ScalePty scale;
    const pondrix_options settings = benchOptions();
    SessionOnPty open(scale.slavePath(), &settings);
    session = measureLatency(scale, lines, [&] {
      pondrix_reading reading;
      pondrix_reading_init(&reading);
      pondrix_wait(open.get(), PONDRIX_WAIT_NEXT, kWaitLimitMs, &reading);
      return static_cast<unsigned long>(reading.net);
    });
  }
  {
    ScalePty scale;
    ReferenceReader reader(scale);
    reference = measureLatency(scale, lines, [&] {
      // The count is taken just before the wait, so a line stored after it ends the wait at once.
      // When the limit passes first, the last line comes back all the same and yields its old
      // number.
      return netOf(reader.waitForLineAfter(reader.lineCount(), std::chrono::milliseconds(kWaitLimitMs)));
    });
  }
  const Distribution ours = distributionOf(session.seconds);
  const Distribution theirs = distributionOf(reference.seconds);
  // Above 1 the session is the slower one: medians of 55 and 50 µs give 1.10 and meet the 1.2
  // target, 65 and 50 µs give 1.30 and miss it.
  const double ratio = ours.median / theirs.median;

  Report report(options, "Session wait wake-up (final LF written → pondrix_wait(NEXT) returns)");
  report.line(
      format("%u numbered lines each. The reference's waiter sleeps on a condition variable that its "
             "blocking reader notifies.",
             lines));
  report.line("");
  report.row({"waiter", "median", "p99", "max", "lines not seen"});
  report.row({"---", "---", "---", "---", "---"});
  report.row({"Pondrix session (pondrix_wait)", microseconds(ours.median), microseconds(ours.p99),
              microseconds(ours.max), format("%u", session.lost)});
  report.row({"reference reader + condition variable", microseconds(theirs.median), microseconds(theirs.p99),
              microseconds(theirs.max), format("%u", reference.lost)});
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  report.target("median within 1.2× of the reference", format("%.2f×", ratio), ratio <= 1.2);
  report.target("no line missed", format("%u", session.lost), session.lost == 0);
}

// ---- reconnect ----

void pointLink(const std::string& link, const std::string& target) {
  // symlink() refuses a name that exists, so the old link goes first. The result of unlink() is
  // ignored because on the first call there is no link yet.
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed");
}

// The scale on a fresh pty, sending a line every 2 ms until it hangs up.
class StreamingScale {
 public:
  StreamingScale() {
    thread_ = std::thread([this] {
      for (unsigned i = 1; !stop_; ++i) {
        pty_.send(numberedLine(i) + "\n");
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  // The sending thread must have ended before the hang-up, or it could still be writing to a pty
  // that is going away. Setting the flag lets it finish its current line and pause, so the join
  // takes about 2 ms.
  ~StreamingScale() {
    stop_ = true;
    thread_.join();
    pty_.hangUp();
  }
  StreamingScale(const StreamingScale&) = delete;
  StreamingScale& operator=(const StreamingScale&) = delete;
  const std::string& device() const { return pty_.device(); }

 private:
  test::HangingPty pty_;
  std::atomic<bool> stop_{false};
  // Declared last, so the pty and the flag exist before the constructor starts the thread that
  // uses them.
  std::thread thread_;
};

// Polls snapshots, looking at least once whatever the patience. The 100 µs pause bounds how finely
// a reconnect can be timed, and a state that comes and goes between two looks is not noticed.
bool waitForState(const SessionOnPty& session, int state, std::chrono::seconds patience) {
  const auto end = Clock::now() + patience;
  while (session.read().state != state) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// The device goes for a while and comes back under the same name (a link,
// as a by-id name is); timed from the link's return to the session live.
void runReconnect(const Options& options) {
  // The gaps run from 0.05 s, shorter than the first retry delay named in the report, to 4 s,
  // beyond several doublings: 0.1 + 0.2 + 0.4 + 0.8 + 1.6 s is 3.1 s.
  const std::vector<double> gaps = options.smoke
                                       ? std::vector<double>{0.05}
                                       : std::vector<double>{0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 0.1, 1.5};
  test::TempDir directory;
  const std::string link = directory.file("scale");
  auto scale = std::make_unique<StreamingScale>();
  pointLink(link, scale->device());
  const pondrix_options settings = benchOptions();
  // The session is given the link's path, not the pty's own name, so a later pty with another name
  // can be found under the same path.
  SessionOnPty session(link, &settings);
  if (!waitForState(session, PONDRIX_STATE_LIVE, 10s))
    throw std::runtime_error("the session never went live");

  std::vector<double> times;
  Report report(options, "Session reconnect (device reappears → state live)");
  report.line(
      "Default options: retries 100 ms apart at first, doubling to 2 s. The scale sends a line every "
      "2 ms once it is back; the time runs from the device's name reappearing.");
  report.line("");
  report.row({"device gone for", "back to live after"});
  report.row({"---", "---"});
  for (double gap : gaps) {
    // Destroying the scale hangs up the pty. The disconnect must be seen before the gap starts:
    // otherwise the wait for the live state further down could be met by the old connection, and
    // the time would come out near zero.
    scale.reset();
    if (!waitForState(session, PONDRIX_STATE_DISCONNECTED, 10s))
      throw std::runtime_error("no disconnect seen");
    std::this_thread::sleep_for(std::chrono::duration<double>(gap));
    scale = std::make_unique<StreamingScale>();
    pointLink(link, scale->device());
    // The clock starts once the link points at the new pty, whose scale is already sending by
    // then, so creating the pty is not part of the time.
    const auto back = Clock::now();
    if (!waitForState(session, PONDRIX_STATE_LIVE, 10s))
      throw std::runtime_error("the session never came back");
    times.push_back(secondsSince(back));
    report.row({format("%.2f s", gap), format("%.1f ms", times.back() * 1e3)});
  }
  const Distribution result = distributionOf(times);
  report.line("");
  report.line(format("Median %.1f ms, max %.1f ms over %zu reappearances.", result.median * 1e3,
                     result.max * 1e3, times.size()));
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  const Options options = parseOptions(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    // The run functions return void; the comma runs one and then yields exit status 0. A missed
    // target shows in the report and leaves that status alone, while an exception gives 2, as does
    // an unknown or absent mode.
    if (mode == "wait") return runWait(options), 0;
    if (mode == "reconnect") return runReconnect(options), 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pondrix_session_bench %s: %s\n", mode.c_str(), failure.what());
    return 2;
  }
  std::fprintf(stderr, "usage: %s wait|reconnect [--smoke] [--report=PATH]\n", argv[0]);
  return 2;
}
