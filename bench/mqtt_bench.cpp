// pondrix serve --mqtt through a local mosquitto: the time from a weight
// line's last byte on the scale's pty to its reading at a subscriber, and
// the service's CPU with 50 simulated scales at 10 lines/s each. Prints a
// markdown section for docs/benchmarks.md. Usage: pondrix_mqtt_bench [--smoke]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_support.h"
#include "scale_pty.h"
#include "service/mqtt/tests/broker_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace pondrix;
using namespace std::chrono_literals;
using mqtt::test::Broker;
using mqtt::test::Child;
using mqtt::test::Client;
using mqtt::test::Received;
using Clock = std::chrono::steady_clock;

std::string serviceCredentials(const std::string& folder) {
  return mqtt::test::writeCredentials(folder, mqtt::test::kServiceAccount);
}

// Writes the service account's credentials into the folder as a side effect. Port 0 asks the
// system for a free listening port, and callers append their own --scale arguments.
std::vector<std::string> serveArguments(const Broker& broker, const std::string& folder) {
  return {"serve",
          "--listen",
          "127.0.0.1:0",
          "--mqtt",
          "mqtt://127.0.0.1:" + std::to_string(broker.port()),
          "--site",
          "gate-3",
          "--mqtt-credentials",
          serviceCredentials(folder)};
}

// Sorts a copy, so the caller's order stays. The index is the share of the size, cut to a whole
// number and held at the last element: with 40 values, 0.5 picks index 20 and 0.99 gives 39.6, so
// index 39. An empty list gives 0.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Each measured line carries its own number as the net weight, so a reading is matched to its send
// time by value, even if some messages are missing.
void latency(bool smoke) {
  pondrix::test::TempDir dir;
  Broker broker(dir.path());
  broker.start();
  bench::ScalePty scale;
  std::vector<std::string> arguments = serveArguments(broker, dir.path());
  arguments.push_back("--scale=b=" + scale.slavePath());
  Child service(PONDRIX_CLI_PATH, arguments, dir.file("serve"));
  Client subscriber(broker.port(), mqtt::test::kViewer, "bench");
  subscriber.subscribe("pondrix/gate-3/b/reading", 0);
  const auto reading = [](const Received& m) { return m.topic == "pondrix/gate-3/b/reading"; };
  // Lines until the service publishes: then the link is up.
  for (unsigned i = 1; !subscriber.waitFor(reading, 0s); ++i) {
    // Warm-up numbers count from 1, far below the measured range, so their readings are left out
    // later.
    scale.send(bench::numberedLine(i) + "\n");
    std::this_thread::sleep_for(50ms);
  }
  const unsigned lines = smoke ? 40 : 1000;
  const unsigned first = 1000000;
  std::vector<Clock::time_point> sent;
  for (unsigned i = 0; i < lines; ++i) {
    scale.send(bench::numberedLine(first + i) + "\n");
    sent.push_back(Clock::now());
    std::this_thread::sleep_for(20ms);  // 50 lines/s: each one is its own change
  }
  // The last line's reading ends the wait early. If it does not come within 10 s, the figures are
  // made from what did arrive, and the printed count shows how many that was.
  subscriber.waitFor(
      [&](const Received& m) { return reading(m) && m.json().value("net", 0.0) == first + lines - 1; }, 10s);
  std::vector<double> microseconds;
  for (const Received& message : subscriber.received()) {
    if (!reading(message)) continue;
    const double net = message.json().value("net", 0.0);
    // Drops warm-up readings and messages with no net, which count as 0, and keeps the index below
    // within sent: for 40 lines, 1000000 to 1000039 pass, and 1000007 looks up sent[7].
    if (net < first || net >= first + lines) continue;
    const auto since = message.at - sent[static_cast<std::size_t>(net - first)];
    microseconds.push_back(std::chrono::duration<double, std::micro>(since).count());
  }
  std::printf(
      "| line's last byte on the pty → reading at a subscriber (%zu of %u lines, 50 lines/s) | median %.0f "
      "µs | "
      "p99 %.0f µs |\n",
      microseconds.size(), lines, percentile(microseconds, 0.5), percentile(microseconds, 0.99));
}

// User plus system time of a running process, turned from ticks into seconds: at 100 ticks per
// second, 250 and 50 make 3 s.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name in parentheses may itself hold spaces or brackets, so fields are counted from
  // after the last closing one. The next field is then the state, and skipping eleven leads to the
  // user and system times.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void fleetCpu(bool smoke) {
  pondrix::test::TempDir dir;
  Broker broker(dir.path());
  broker.start();
  constexpr int kScales = 50;
  std::vector<std::unique_ptr<Child>> sims;
  std::vector<std::string> arguments = serveArguments(broker, dir.path());
  for (int i = 0; i < kScales; ++i) {
    const std::string link = dir.file("scale-" + std::to_string(i));
    sims.push_back(std::make_unique<Child>(
        PONDRIX_SIM_PATH, std::vector<std::string>{"--load", "walk:5:0.01", "--rate", "10", "--link", link},
        dir.file("sim-" + std::to_string(i))));
    arguments.push_back("--scale=s" + std::to_string(i) + "=" + link);
  }
  // The simulators need time to come up before the service is given their links.
  std::this_thread::sleep_for(1s);
  Child service(PONDRIX_CLI_PATH, arguments, dir.file("serve"));
  Client subscriber(broker.port(), mqtt::test::kViewer, "bench");
  subscriber.subscribe("pondrix/gate-3/+/reading", 0);
  std::this_thread::sleep_for(3s);  // every scale live, the link up
  const pid_t pid = service.pid();
  // Messages and CPU time from start-up are subtracted, so only the steady window counts.
  const std::size_t before = subscriber.received().size();
  const double cpuBefore = cpuSeconds(pid);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(smoke ? 2s : 30s);
  // The window is measured because a sleep may overrun.
  const double wall = bench::secondsSince(start);
  const double cpu = cpuSeconds(pid) - cpuBefore;
  const std::size_t messages = subscriber.received().size() - before;
  // 100 % is one core kept busy: 1.5 CPU seconds over 30 s print as 5.0 %.
  std::printf(
      "| service CPU, 50 scales at 10 lines/s (%.0f readings/s published) | %.1f %% of one core | "
      "over %.0f s |\n",
      static_cast<double>(messages) / wall, 100.0 * cpu / wall, wall);
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  std::printf(
      "\n### MQTT (pondrix serve --mqtt, local mosquitto)\n\n| what | figure | |\n| --- | --- | --- |\n");
  // Shows the heading before the slow measurements begin, even when stdout is a buffered file or
  // pipe.
  std::fflush(stdout);
  latency(smoke);
  fleetCpu(smoke);
  return 0;
}
