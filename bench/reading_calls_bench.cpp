// The reading functions, each next to the work it cannot avoid: one strtod
// and one "%.*f" format of the same text. Both run in this process and this
// run, so their ratio holds on a noisy machine where absolute times do not.
// Each call is measured twice: with the scale silent, and while the reader
// stores lines at full speed on its own thread (the store lock contended).
// Beside them, a session's snapshot (pondrix_read) on a second pty.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "benchmark_runs.h"
#include "pondrix.h"
#include "pondrix_session.h"
#include "scale_pty.h"
#include "session_on_pty.h"

namespace pondrix::bench {
namespace {

using namespace std::chrono_literals;

constexpr char kTare[] = " 10.250";
constexpr char kNet[] = " 123.456";
constexpr int kDecimals = 3;
// Room for the longest text formatted here, 123.456 with its terminator, which takes 8 bytes;
// snprintf would cut anything longer than 9 characters.
constexpr std::size_t kValueTextSize = 10;

// The library open on a pty with one weight stored; lives for the program.
struct Rig {
  ScratchDirectory scratch;
  ScalePty scale;
  ScalePty sessionScale;
  // Declared after sessionScale, so it is destroyed before the pty it is open on.
  std::unique_ptr<SessionOnPty> session;
  std::atomic<bool> streaming{false};
  std::atomic<unsigned long> streamed{0};
  // Total over the contended runs. Only the streamer thread adds to it, and it is read after the
  // join, so it needs no atomic.
  double streamSeconds = 0;
  std::thread streamer;
};
// The benchmark functions and the setup hooks get no rig argument, so they find it here; it is
// valid only while the lambda in main runs.
Rig* gRig = nullptr;

// Leaves both the exported functions and the session holding a weight, or throws; otherwise the
// benchmarks would time calls that have nothing to return.
void openRig() {
  if (OpenDevice(gRig->scale.slavePath().c_str(), 115200) != 1) throw std::runtime_error("OpenDevice failed");
  gRig->scale.send(weightLine(kTare, kNet) + "\n");
  const auto end = Clock::now() + 2s;
  while (!GetStringWeight() && Clock::now() < end) std::this_thread::sleep_for(1ms);
  if (!GetStringWeight()) throw std::runtime_error("no weight arrived");
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = 115200;
  options.stale_after_ms = 3600 * 1000;  // live for the whole run
  gRig->session = std::make_unique<SessionOnPty>(gRig->sessionScale.slavePath(), &options);
  gRig->sessionScale.send(weightLine(kTare, kNet) + "\n");
  const auto until = Clock::now() + 2s;
  while (gRig->session->read().sequence == 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  if (gRig->session->read().sequence == 0) throw std::runtime_error("no weight reached the session");
}

void sessionRead(benchmark::State& state) {
  pondrix_reading reading;
  // Set up once, outside the timed loop, so only pondrix_read is measured.
  pondrix_reading_init(&reading);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pondrix_read(gRig->session->get(), &reading));
    benchmark::ClobberMemory();
  }
}

// The scale at full speed: the same few weights over and over, so the
// library's pool of returned texts stays the same size.
void startStreaming(const benchmark::State&) {
  std::string burst;
  // The last digit runs from 0 to 7, giving 123.450 to 123.457 eight times each per burst.
  for (int i = 0; i < 64; ++i) burst += weightLine(kTare, format(" 123.45%d", i % 8)) + "\n";
  // Must be set before the thread starts, or its loop could end at once.
  gRig->streaming = true;
  // The burst is captured by value because this function returns while the thread still sends it.
  gRig->streamer = std::thread([burst] {
    const auto start = Clock::now();
    while (gRig->streaming) {
      gRig->scale.send(burst);
      gRig->streamed += 64;
    }
    gRig->streamSeconds += secondsSince(start);
  });
}

// The join must finish before the next setup: assigning to a std::thread that is still joinable
// ends the program. It also makes the final streamSeconds visible to report().
void stopStreaming(const benchmark::State&) {
  gRig->streaming = false;
  gRig->streamer.join();
}

void unavoidableWork(benchmark::State& state, const char* text) {
  char value[kValueTextSize];
  for (auto _ : state) {
    const double parsed = std::strtod(text, nullptr);
    std::snprintf(value, sizeof value, "%.*f", kDecimals, parsed);
    benchmark::DoNotOptimize(value);
    benchmark::ClobberMemory();
  }
}

using ReadingCall = long (*)();

// The calls share one signature returning long, so that each is timed through the same indirect
// call.
void readingCall(benchmark::State& state, ReadingCall call) {
  for (auto _ : state) benchmark::DoNotOptimize(call());
}

// The names given here are the keys report() looks up, so a change to one must be made in both
// places.
void registerAll() {
  benchmark::RegisterBenchmark("unavoidable/net", unavoidableWork, kNet);
  benchmark::RegisterBenchmark("unavoidable/tare", unavoidableWork, kTare);
  benchmark::RegisterBenchmark("pondrix_read", sessionRead);
  struct Named {
    const char* name;
    ReadingCall call;
  };
  const std::vector<Named> calls = {
      {"GetStringWeight", [] { return reinterpret_cast<long>(GetStringWeight()); }},
      {"GetTareValue", [] { return reinterpret_cast<long>(GetTareValue()); }},
      {"GetWeightUnit", [] { return reinterpret_cast<long>(GetWeightUnit()); }},
      {"IsStable", [] { return static_cast<long>(IsStable()); }},
  };
  for (const Named& named : calls) {
    benchmark::RegisterBenchmark((std::string(named.name) + "/quiet").c_str(), readingCall, named.call);
  }
  for (const Named& named : calls) {
    benchmark::RegisterBenchmark((std::string(named.name) + "/contended").c_str(), readingCall, named.call)
        ->Setup(startStreaming)
        ->Teardown(stopStreaming);
  }
}

std::string nanoseconds(double seconds) { return format("%.0f ns", seconds * 1e9); }

void report(const Options& options, const std::map<std::string, double>& seconds) {
  Report out(options, "Reading calls (exported functions, time per call)");
  // A benchmark with no median has no entry and reads as 0, which the verdicts below treat as not
  // measured.
  const auto at = [&](const std::string& name) {
    const auto found = seconds.find(name);
    return found == seconds.end() ? 0.0 : found->second;
  };
  const double net = at("unavoidable/net");
  const double tare = at("unavoidable/tare");
  out.line(format(
      "Unavoidable work (strtod + \"%%.*f\" of the same text): net %s, tare %s. GetTareValue is "
      "set against the tare text, the others against the net text. While contended the reader "
      "stored %.0f lines/s.",
      nanoseconds(net).c_str(), nanoseconds(tare).c_str(),
      gRig->streamSeconds > 0 ? static_cast<double>(gRig->streamed.load()) / gRig->streamSeconds : 0.0));
  out.line("");
  out.row({"call", "quiet", "ratio", "contended", "ratio", "verdict (≤ 3×)"});
  out.row({"---", "---", "---", "---", "---", "---"});
  for (const char* call : {"GetStringWeight", "GetTareValue", "GetWeightUnit", "IsStable"}) {
    const double basis = std::string(call) == "GetTareValue" ? tare : net;
    const double quiet = at(std::string(call) + "/quiet");
    const double contended = at(std::string(call) + "/contended");
    // Without this, a missing time of 0 would pass the limit below.
    const bool measured = basis > 0 && quiet > 0 && contended > 0;
    // With a basis of 100 ns, quiet 250 and contended 290 meet the limit; contended 350 misses it
    // under load alone, and quiet 320 is a plain miss whatever the contended figure.
    const bool met = measured && quiet <= 3 * basis && contended <= 3 * basis;
    out.row({call, nanoseconds(quiet), format("%.2f×", quiet / basis), nanoseconds(contended),
             format("%.2f×", contended / basis),
             !measured            ? "not measured"
             : met                ? "**MET**"
             : quiet <= 3 * basis ? "**MET** quiet, **MISSED** contended"
                                  : "**MISSED**"});
  }
  const double snapshot = at("pondrix_read");
  Report session(options, "Session snapshot (pondrix_read, time per call)");
  session.line(
      "A live session on its own pty: the whole reading (numbers, texts, flags, sequence, age, state) "
      "copied out.");
  session.line("");
  session.row({"target", "measured", "verdict"});
  session.row({"---", "---", "---"});
  // A snapshot of 0 means no measurement and does not meet the target.
  session.target("pondrix_read under 100 ns", format("%.0f ns", snapshot * 1e9),
                 snapshot > 0 && snapshot < 100e-9);
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  return benchmarkMain("pondrix_reading_bench", argc, argv, [](const Options& options) {
    Rig rig;
    gRig = &rig;
    openRig();
    registerAll();
    // runMedians() is evaluated before report() starts, so the stream totals are complete when
    // they are read.
    report(options, runMedians());
    // The session is closed while its pty is still open; the rig's own members are destroyed
    // later, when the lambda ends.
    rig.session.reset();
    CloseScale();
  });
}
