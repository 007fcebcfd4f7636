#include "monitor.h"

#include <cstdio>

#include "interrupt.h"
#include "reading_format.h"
#include "scale_session.h"
#include "terminal.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds(std::chrono::milliseconds length) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(length.count()) / 1000.0);
  return text;
}

UserError noReading(const ScaleSession& session, std::chrono::milliseconds waited) {
  return UserError("No reading from " + session.name() + " within " + seconds(waited) +
                   " s; check the cable, the port and the baud rate.");
}

void printJson(const Reading& reading) {
  std::printf("%s\n", readingJson(reading).dump().c_str());
  std::fflush(stdout);
}

int printOnce(const ScaleSession& session, const Invocation& invocation) {
  const std::optional<Reading> reading = session.awaitReading(invocation.timeout);
  if (!reading) {
    if (interrupted()) return kExitFailure;
    throw noReading(session, invocation.timeout);
  }
  if (invocation.monitor.json) {
    printJson(*reading);
  } else {
    std::printf("%s\n", monitorLine(*reading).c_str());
  }
  return 0;
}

// Text mode shows every refresh, also before the first line arrives; JSON
// mode emits only readings, so every object a script parses is one.
bool emit(const Reading& reading, bool json, LiveLine& live) {
  if (json) {
    if (reading.net) printJson(reading);
  } else {
    live.show(monitorLine(reading));
  }
  return reading.net.has_value();
}

}  // namespace

int runMonitor(const Invocation& invocation) {
  ScaleSession session(invocation.target);
  if (invocation.monitor.once) return printOnce(session, invocation);

  const MonitorOptions& options = invocation.monitor;
  LiveLine live(!options.json && stdoutIsTerminal());
  const Clock::time_point start = Clock::now();
  bool sawReading = false;
  do {
    if (emit(session.read(), options.json, live)) sawReading = true;
    if (options.duration && Clock::now() - start >= *options.duration) break;
  } while (pause(options.interval));
  live.finish();
  if (!sawReading && !interrupted()) {
    throw noReading(session, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
  }
  return 0;
}

}  // namespace pondrix::cli
