/*
 * Prints what arrives on the port until the duration ends, the user interrupts or the device
 * fails. runRawMonitor opens the wire and listens in short slices; each chunk goes to a
 * RawPrinter, which prints the bytes, then the lines completed by them, and keeps the totals for
 * the closing summary. Data goes to stdout and notices to stderr, so the data can be redirected
 * alone.
 */
#include "cli/wire/raw_monitor.h"

#include <cstdio>
#include <map>

#include "cli/device.h"
#include "cli/interrupt.h"
#include "cli/interrupt_relay.h"
#include "cli/user_error.h"
#include "cli/wire/wire_open.h"
#include "cli/wire/wire_text.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The duration is looked at this often while the line is quiet.
constexpr std::chrono::milliseconds kListenSlice{100};

class RawPrinter {
 public:
  RawPrinter(bool hex, Clock::time_point start) : hex_(hex), start_(start) {}

  void chunk(const WireChunk& chunk) {
    bytes_ += chunk.bytes.size();
    const double at = std::chrono::duration<double>(chunk.at - start_).count();
    const std::string shown = hex_ ? hexBytes(chunk.bytes) : "\"" + escapedBytes(chunk.bytes) + "\"";
    std::printf("%9.3f  %s\n", at, shown.c_str());
    for (const WireLine& line : chunk.lines) {
      ++kinds_[line.kind];
      std::printf("%9.3f    = %s%s\n", at, wireLineName(line.kind), detail(line).c_str());
    }
    // Without the flush, output to a pipe or file would sit in the buffer instead of showing each
    // read as it arrives.
    std::fflush(stdout);
  }

  // One line for stderr at the end: what the line carried in all.
  std::string summary() const {
    std::string text = std::to_string(bytes_) + " bytes";
    // The map holds only kinds that occurred, in enum order; with nothing received the summary is
    // "0 bytes.".
    for (const auto& [kind, count] : kinds_)
      text += "; " + std::string(wireLineName(kind)) + ": " + std::to_string(count);
    return text + ".";
  }

 private:
  static std::string detail(const WireLine& line) {
    switch (line.kind) {
      case WireLineKind::Overlong: return " (no CR LF within a line's length; dropped up to the next)";
      case WireLineKind::Undecodable: return " (not a line of this scale's protocol)";
      default: return "";
    }
  }

  bool hex_;
  Clock::time_point start_;
  std::uint64_t bytes_ = 0;
  std::map<WireLineKind, std::uint64_t> kinds_;
};

void sayShared(const Target& target, const WireListener& wire) {
  if (!wire.sharedWith()) return;
  std::fprintf(
      stderr,
      "%s is open in %s too: what this reads, that program misses; the port's settings come back when "
      "this ends.\n",
      displayName(target).c_str(), wire.sharedWith()->c_str());
}

}  // namespace

int runRawMonitor(const Invocation& invocation) {
  // Declared before the wire, which keeps a reference to it, so that it is destroyed after it.
  WireStop stop;
  const InterruptRelay relay(stop);
  WireOpenOptions options;
  options.evenIfBusy = invocation.monitor.evenIfBusy;
  const std::unique_ptr<WireListener> wire = openWire(invocation.target, options, stop);
  if (!wire) return 0;  // Ctrl-C during the open ends the live view too
  const Clock::time_point start = Clock::now();
  std::fprintf(stderr, "Listening on %s at %d baud, 8N1: every read as it arrives (seconds since open)%s.\n",
               displayName(invocation.target).c_str(), invocation.target.baud,
               invocation.monitor.duration ? "" : "; Ctrl-C ends");
  sayShared(invocation.target, *wire);
  std::fflush(stderr);
  RawPrinter printer(invocation.monitor.hex, start);
  const auto keepOn = [&] {
    // Checked between slices and after each chunk. On a quiet line a 250 ms duration is noticed at
    // the end of the third 100 ms slice, so the view ends near 300 ms.
    return !stop.raised() && !interrupted() &&
           (!invocation.monitor.duration || Clock::now() - start < *invocation.monitor.duration);
  };
  while (keepOn()) {
    const bool working = wire->listen(kListenSlice, [&](const WireChunk& chunk) {
      printer.chunk(chunk);
      return keepOn();
    });
    // listen returns false only when the device has failed and no bytes were left to read, so the
    // last data is already printed. The summary is written here too because the throw skips the
    // one below.
    if (!working) {
      std::fprintf(stderr, "%s\n", printer.summary().c_str());
      throw UserError("The device " + displayName(invocation.target) +
                      " stopped working; check the cable or the adapter.");
    }
  }
  std::fprintf(stderr, "%s\n", printer.summary().c_str());
  return 0;
}

}  // namespace pondrix::cli
