#include "cli/monitor.h"

#include <cstdio>

#include "cli/interrupt.h"
#include "cli/line_diagnosis.h"
#include "cli/reading_format.h"
#include "cli/scale_session.h"
#include "cli/seconds_text.h"
#include "cli/terminal.h"
#include "cli/user_error.h"
#include "cli/wire/raw_monitor.h"
#include "client/reading_json.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device with no weight line gets a word on what its line carries after
// this long, so the first refresh after it comes within a second.
constexpr milliseconds kSayWaitingAfter{800};

milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

UserError noReading(const ScaleSession& session, milliseconds waited) {
  return UserError("No reading from " + session.name() + " within " + seconds(waited) + " s. " +
                   whyNoWeight(session.handle()));
}

UserError noStableWeight(const ScaleSession& session, const WaitResult& result, milliseconds waited) {
  const std::string head = "No stable weight from " + session.name() + " within " + seconds(waited) + " s";
  switch (result.code) {
    case PONDRIX_ERR_STALE:
      return UserError(head + ": the scale stopped sending weights; check that it is on.");
    case PONDRIX_ERR_DISCONNECTED:
      return UserError(head + ": the device disconnected; check the cable or the network.");
    default: {
      const Reading& last = result.reading;
      return UserError(head + "; the weight kept moving (last " +
                       (last.hasWeight ? last.netText : std::string("-")) + " " + last.unit + ").");
    }
  }
}

void printReading(const Reading& reading, bool json) {
  std::printf("%s\n", json ? client::monitorJson(reading).dump().c_str() : monitorLine(reading).c_str());
  std::fflush(stdout);
}

// --once: the next weight line; --stable: the first stable live weight.
int printOne(const ScaleSession& session, const Invocation& invocation) {
  const bool stable = invocation.monitor.stable;
  const WaitResult result =
      session.wait(stable ? PONDRIX_WAIT_STABLE : PONDRIX_WAIT_NEXT, invocation.timeout);
  if (result.interrupted) throw UserError("Interrupted before a reading came.", kExitInterrupted);
  if (result.code != PONDRIX_OK) {
    if (!result.reading.hasWeight) throw noReading(session, invocation.timeout);
    if (stable) throw noStableWeight(session, result, invocation.timeout);
    throw noReading(session, invocation.timeout);
  }
  printReading(result.reading, invocation.monitor.json);
  return 0;
}

// What the monitor shows while no weight has come: the wait, and what the
// line carried so far, so a wrong baud rate or output format shows at once.
std::string waitingLine(const ScaleSession& session, const Reading& reading) {
  const std::string seen = reading.hasWeight ? "" : lineSoFar(session.handle());
  if (seen.empty() || reading.state == client::ScaleState::Disconnected) return monitorLine(reading);
  return monitorLine(reading) + ": " + seen;
}

// Before the first weight line JSON has nothing to print; the word about a
// silent device goes to stderr once, so stdout stays JSON only for jq.
void sayWaiting(const std::string& line, bool& said) {
  if (said) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  said = true;
}

// Text shows every refresh; JSON starts with the first weight line, so every
// object a script parses is a reading, and then goes on whatever the state.
int liveView(const ScaleSession& session, const Invocation& invocation) {
  const MonitorOptions& options = invocation.monitor;
  LiveLine live(!options.json && stdoutIsTerminal());
  const Clock::time_point start = Clock::now();
  bool sawWeight = false;
  bool saidWaiting = false;
  do {
    const Reading reading = session.read();
    sawWeight = sawWeight || reading.hasWeight;
    if (!sawWeight && since(start) >= invocation.timeout) {
      live.finish();
      throw noReading(session, since(start));
    }
    // When the timeout's sentence comes before the next refresh, it says
    // the same, so the word is left to it.
    const bool sayWait = !sawWeight && since(start) >= kSayWaitingAfter &&
                         since(start) + options.interval < invocation.timeout;
    if (options.json && sawWeight) {
      printReading(reading, true);
    } else if (options.json && sayWait) {
      sayWaiting(waitingLine(session, reading), saidWaiting);
    } else if (!options.json && sawWeight) {
      live.show(monitorLine(reading));
    } else if (!options.json && sayWait) {
      live.show(waitingLine(session, reading));
    }
    if (options.duration && since(start) >= *options.duration) break;
  } while (pause(options.interval));
  live.finish();
  if (!sawWeight && !interrupted()) throw noReading(session, since(start));
  return 0;
}

void announce(const Invocation& invocation, const ScaleSession& session) {
  if (session.name().rfind("tcp://", 0) == 0) {
    std::fprintf(stderr, "Opened %s (network serial device; its converter sets the baud rate).\n",
                 session.name().c_str());
  } else {
    std::fprintf(stderr, "Opened %s at %d baud, 8N1.\n", session.name().c_str(), invocation.target.baud);
  }
  std::fflush(stderr);
}

}  // namespace

int runMonitor(const Invocation& invocation) {
  if (invocation.monitor.raw) return runRawMonitor(invocation);
  ScaleSession session(invocation.target);
  announce(invocation, session);
  if (invocation.monitor.once || invocation.monitor.stable) return printOne(session, invocation);
  return liveView(session, invocation);
}

}  // namespace pondrix::cli
