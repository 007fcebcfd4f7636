#include "cli/monitor.h"

#include <cstdio>

#include "cli/interrupt.h"
#include "cli/line_diagnosis.h"
#include "cli/reading_format.h"
#include "cli/scale_session.h"
#include "cli/seconds_text.h"
#include "cli/terminal.h"
#include "cli/user_error.h"
#include "client/reading_json.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A silent device gets a word after this long, not a row of dashes.
constexpr milliseconds kSayWaitingAfter{1000};

milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

UserError noReading(const ScaleSession& session, milliseconds waited) {
  return UserError("No reading from " + session.name() + " within " + seconds(waited) +
                   " s: " + whyNoWeight(session.handle()));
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

// Before the first weight line JSON has nothing to print; the word about a
// silent device goes to stderr once, so stdout stays JSON only for jq.
void sayWaiting(const Reading& reading, bool& said) {
  if (said) return;
  std::fprintf(stderr, "%s\n", monitorLine(reading).c_str());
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
    const bool sayWait = !sawWeight && since(start) >= kSayWaitingAfter;
    if (options.json && sawWeight) {
      printReading(reading, true);
    } else if (options.json && sayWait) {
      sayWaiting(reading, saidWaiting);
    } else if (!options.json && (sawWeight || sayWait)) {
      live.show(monitorLine(reading));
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
  ScaleSession session(invocation.target);
  announce(invocation, session);
  if (invocation.monitor.once || invocation.monitor.stable) return printOne(session, invocation);
  return liveView(session, invocation);
}

}  // namespace pondrix::cli
