// Where one weight line's time goes on the reader thread, part by part, with
// the core classes the reader itself uses: the port reads (a pending count,
// then one read of what waits, under the port lock), CR LF framing, decoding
// into the store, and the log append. A single 31-byte read() is measured
// beside them for scale.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "bench_support.h"
#include "benchmark_runs.h"
#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "device/serial_port.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/line.h"
#include "protocol/pondrix_format.h"
#include "reader/line_framer.h"
#include "scale_pty.h"
#include "support/scale_lines.h"

namespace pondrix::bench {
namespace {

const std::string kLine = weightLine(" 10.250", " 123.456");
const std::string kWireLine = kLine + "\n";

struct Rig {
  ScratchDirectory scratch;
  ScalePty scale;
};
Rig* gRig = nullptr;

void logAppend(benchmark::State& state) {
  DailyLog log(gRig->scratch.path());
  const std::string message =
      std::string(msg::kParsedNet) + " 123.456" + msg::kParsedTare + " 10.250" + msg::kParsedUnit + "kg";
  for (auto _ : state) log.log(message);
}

void decode(benchmark::State& state, bool logging) {
  DailyLog log(gRig->scratch.path());
  log.setEnabled(logging);
  PondrixFormat format;
  LatestReplies replies;
  LineEffects effects(format, replies, log);
  const test::LineBuffer buffer(kLine);
  for (auto _ : state)
    effects.onFrame(buffer.data.data(), buffer.count, format.decode(buffer.data.data(), buffer.count));
}

void framing(benchmark::State& state) {
  LineFramer framer;
  for (auto _ : state) {
    for (char byte : kWireLine) {
      if (framer.push(static_cast<unsigned char>(byte))) framer.clear();
    }
  }
}

// The pty hands bytes to the slave side a moment after the write; the reads
// are timed only once all of them are there, as when the reader wakes.
void sendAndSettle(int fd) {
  gRig->scale.send(kWireLine);
  const auto end = Clock::now() + std::chrono::seconds(1);
  int waiting = 0;
  while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting < static_cast<int>(kWireLine.size()) &&
         Clock::now() < end) {
  }
}

// What the reader does per line: one pending-input query, then one locked
// read of what is waiting.
void portReads(benchmark::State& state) {
  SerialPort port;
  const int probe = ::open(gRig->scale.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (probe < 0 || !port.openDevice(gRig->scale.slavePath()) || !port.configurePort(115200)) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    sendAndSettle(probe);
    state.ResumeTiming();
    benchmark::DoNotOptimize(port.pendingInput());
    unsigned char buffer[64];
    benchmark::DoNotOptimize(port.read(buffer, sizeof buffer));
  }
  port.closePort();
  ::close(probe);
}

void oneRead(benchmark::State& state) {
  const int fd = ::open(gRig->scale.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  char buffer[64];
  for (auto _ : state) {
    state.PauseTiming();
    sendAndSettle(fd);
    state.ResumeTiming();
    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
  }
  ::close(fd);
}

void pauseOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
  }
}

void report(const Options& options, const std::map<std::string, double>& seconds) {
  const auto at = [&](const char* name) {
    const auto found = seconds.find(name);
    return found == seconds.end() ? 0.0 : found->second;
  };
  const double pause = at("timer_pause_resume");
  const double reads = at("port_reads_31_bytes") - pause;
  const double single = at("one_read_31_bytes") - pause;
  const double framed = at("framing_31_bytes");
  const double stored = at("decode_log_off");
  const double logged = at("decode_log_on") - stored;
  const double total = reads + framed + stored + logged;
  Report out(options, "Where one line's time goes on the reader thread");
  out.line(
      format("The reads are timed with the benchmark timer paused while the scale writes; the pause "
             "itself (%.0f ns) is taken off. Sum: %s per line, at most %.0f lines/s on one core.",
             pause * 1e9, microseconds(total).c_str(), total > 0 ? 1.0 / total : 0.0));
  out.line("");
  out.row({"part", "per line", "share"});
  out.row({"---", "---", "---"});
  const auto part = [&](const char* name, double value) {
    out.row({name, microseconds(value), format("%.0f%%", 100 * value / total)});
  };
  part("port reads: FIONREAD + port lock + one read of the 31 bytes", reads);
  part("CR LF framing of 31 bytes", framed);
  part("decode: cut 4 fields, 4 store-lock updates, build the log message", stored);
  part("log append: stamp, fopen(\"a\"), fwrite, fflush, fclose", logged);
  out.line("");
  out.line(format("For scale: one read() of the same 31 bytes costs %s.", microseconds(single).c_str()));
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  return benchmarkMain("pondrix_line_costs_bench", argc, argv, [](const Options& options) {
    Rig rig;
    gRig = &rig;
    benchmark::RegisterBenchmark("timer_pause_resume", pauseOnly);
    benchmark::RegisterBenchmark("port_reads_31_bytes", portReads);
    benchmark::RegisterBenchmark("one_read_31_bytes", oneRead);
    benchmark::RegisterBenchmark("framing_31_bytes", framing);
    benchmark::RegisterBenchmark("decode_log_off", decode, false);
    benchmark::RegisterBenchmark("decode_log_on", decode, true);
    benchmark::RegisterBenchmark("log_append", logAppend);
    report(options, runMedians());
  });
}
