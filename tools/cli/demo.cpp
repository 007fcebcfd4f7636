// `pondrix demo`: the simulated scale started as a child (on a
// pseudo-terminal on Linux, on a loopback TCP port on Windows), read through
// the library while the story of demo_steps.h plays.

#include "cli/demo.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/demo_steps.h"
#include "cli/interrupt.h"
#include "cli/reading_format.h"
#include "cli/scale_session.h"
#include "cli/sim_process.h"
#include "cli/temp_file.h"
#include "cli/terminal.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds and loads in kg: an empty platform, a load that swings before it
// settles, and the load taken off again well after the tare.
constexpr const char* kScenario =
    "# seconds load\n"
    "0 0\n"
    "2.0 6.2\n"
    "2.3 13.1\n"
    "2.6 12.3\n"
    "2.9 12.5\n"
    "8.0 0\n";

constexpr std::chrono::milliseconds kSimStart{5000};
constexpr std::chrono::milliseconds kRefresh{250};
constexpr std::chrono::milliseconds kRunLimit{25000};
constexpr std::chrono::milliseconds kShowAfterDone{1500};
// The sim ends by itself should this process die without stopping it.
constexpr const char* kSimLifetime = "60";

std::string stamp(Clock::time_point start) {
  char text[32];
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::snprintf(text, sizeof text, "%5.1f s  ", static_cast<double>(elapsed.count()) / 1000.0);
  return text;
}

void act(DemoSteps::Action action, const ScaleSession& session, LiveLine& live, Clock::time_point start) {
  if (action == DemoSteps::Action::None) return;
  const bool first = action == DemoSteps::Action::Tare;
  live.note(stamp(start) + (first ? "> tare (T3): the load has settled, tare it"
                                  : "> tare (T3): the platform is empty again, tare it to clear the tare"));
  session.requireSent(pondrix_tare(session.handle()), "the demo's tare");
}

std::string missing(const DemoSteps& steps) {
  const struct {
    bool seen;
    const char* what;
  } checks[] = {{steps.sawWeight(), "a weight"},
                {steps.sawStable(), "a stable load"},
                {steps.sawTare(), "the tare taking effect"},
                {steps.sawNegative(), "the net going negative"},
                {steps.backToZero(), "the return to zero"}};
  std::string list;
  for (const auto& check : checks) {
    if (check.seen) continue;
    list += list.empty() ? "" : ", ";
    list += check.what;
  }
  return list;
}

void watch(const ScaleSession& session, DemoSteps& steps) {
  LiveLine live(stdoutIsTerminal());
  const Clock::time_point start = Clock::now();
  Clock::time_point doneAt{};
  while (Clock::now() - start < kRunLimit) {
    const Reading reading = session.read();
    live.show(stamp(start) + monitorLine(reading));
    act(steps.feed(reading), session, live, start);
    if (steps.done() && doneAt == Clock::time_point{}) doneAt = Clock::now();
    if (steps.done() && Clock::now() - doneAt >= kShowAfterDone) break;
    if (!pause(kRefresh)) break;
  }
  live.finish();
}

}  // namespace

int runDemo() {
  const std::string sim = findSim();
  const TempFile scenario("pondrix-demo", kScenario);
  SimProcess scale(sim, {"--script", scenario.path(), "--duration", kSimLifetime}, kSimStart);
  std::printf("Simulated scale %s on %s, read through the library.\n", sim.c_str(), scale.device().c_str());
  std::fflush(stdout);
  DemoSteps steps;
  {
    Target target;
    target.device = scale.device();
    const ScaleSession session(target);
    watch(session, steps);
  }
  scale.stop();
  // Ctrl-C ends a live view cleanly, as in monitor.
  if (interrupted()) {
    std::printf("Demo interrupted.\n");
    return 0;
  }
  if (!steps.done()) throw UserError("The demo did not show " + missing(steps) + ".");
  std::printf("Demo complete: weight, stable, tare and return to zero all seen.\n");
  return 0;
}

}  // namespace pondrix::cli
