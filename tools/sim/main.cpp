// pondrix-sim: a weighing scale on a pseudo-terminal or a TCP port. Prints
// the device a host should open as the first line on stdout, then plays the
// scale until a signal, --duration or --hangup-after.
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>

#include "sim/sim_options.h"
#include "sim/wire_loop.h"
#include "sim/wire_port.h"
#include "sim/wire_session.h"

namespace {

using namespace pondrix::sim;

// Exit code for options that cannot be used, including a port that could not be opened; kFailure
// is for exceptions that escape run().
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

std::unique_ptr<LoadScenario> makeLoad(const SimOptions& options, std::uint64_t seed) {
  // A script takes precedence: when one is given, options.load is not looked at.
  if (options.script.empty()) return parseLoadOption(options.load, seed);
  std::ifstream script(options.script);
  if (!script) throw std::invalid_argument("cannot read the script " + options.script);
  return parseLoadScript(script);
}

SessionConfig sessionConfig(const SimOptions& options, std::uint64_t seed) {
  SessionConfig config;
  config.scale.unit = options.unit;
  config.scale.decimals = options.decimals;
  config.scale.capacity = options.capacity;
  config.scale.tare = options.tareStart;
  config.id = options.id;
  config.faults = options.faults;
  config.seed = seed;
  config.output = options.format == "other" ? OutputFormat::Other : OutputFormat::Pondrix;
  config.protocol = options.protocol;
  config.dialect.serial = options.id;
  config.dialect.stream = options.stream;
  config.dialect.acknowledge = options.acknowledge;
  // Only the pondrix protocol has a choice of output format. The throw reaches run()'s first catch
  // and so ends as a usage error.
  if (options.protocol != "pondrix" && options.format != "pondrix") {
    throw std::invalid_argument("--format goes with --protocol pondrix only; drop one of them");
  }
  return config;
}

WireCable wireCable(const SimOptions& options, std::uint64_t seed) {
  WireCable cable;
  cable.scaleBaud = options.scaleBaud;
  cable.readerBaud = options.readerBaud;
  cable.crossed = options.crossed;
  cable.scaleFraming =
      options.framing.empty() ? defaultFraming(options.protocol) : *pondrix::parseFraming(options.framing);
  if (!options.readerFraming.empty()) cable.readerFraming = pondrix::parseFraming(options.readerFraming);
  // One seed feeds three generators: the session takes seed, the load seed + 1 and the cable seed
  // + 2, for example 7, 8 and 9. The same --seed thus repeats all three without giving them the
  // same sequence.
  cable.seed = seed + 2;
  return cable;
}

WireTiming wireTiming(const SimOptions& options) {
  WireTiming timing;
  timing.rate = options.rate;
  timing.baud = options.baud;
  timing.duration = options.duration;
  timing.hangupAfter = options.hangupAfter;
  return timing;
}

// The record's stream: none, stdout, or a file.
std::ostream* openRecord(const SimOptions& options, std::ofstream& file) {
  if (options.record.empty()) return nullptr;
  if (options.record == "-") return &std::cout;
  // Binary mode keeps line ends as written on every platform; an earlier record of the same name
  // is overwritten. The caller owns the file, and the returned pointer is good only as long as it
  // lives.
  file.open(options.record, std::ios::binary | std::ios::trunc);
  if (!file) throw std::invalid_argument("cannot write the record " + options.record);
  return &file;
}

int run(const SimOptions& options) {
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  // Declared before the record, so it is destroyed after the record that holds a pointer to it.
  std::ofstream recordFile;
  std::unique_ptr<WireSession> session;
  std::unique_ptr<EventRecord> record;
  try {
    record = std::make_unique<EventRecord>(openRecord(options, recordFile));
    session = std::make_unique<WireSession>(sessionConfig(options, seed), makeLoad(options, seed + 1),
                                            *record, std::cerr);
  } catch (const std::invalid_argument& error) {
    std::cerr << "pondrix-sim: " << error.what() << "." << std::endl;
    return kUsageError;
  }
  // Must outlive the port, which waits on this signal's handle; the order of declaration sees to
  // that.
  const StopSignal stop;
  std::unique_ptr<WirePort> port;
  try {
    port = options.tcp.empty() ? openPseudoTerminalPort(options.link, stop)
                               : openTcpPort(options.tcp, stop, std::cerr);
  } catch (const PortError& error) {
    std::cerr << "pondrix-sim: " << error.what() << "." << std::endl;
    return kUsageError;
  }
  // std::endl flushes, so a host reading through a pipe gets the name before the loop starts.
  std::cout << port->name() << std::endl;

  WireLoop loop(*session, *port, wireTiming(options), wireCable(options, seed));
  // Only a planned hangup unplugs the device explicitly; after the other ends the port is just
  // destroyed on return.
  if (loop.run() == WireLoop::End::Hangup) port->hangup();
  if (session->ignoredCount() > 0) {
    std::cerr << "pondrix-sim: " << session->ignoredCount() << " unknown or malformed commands ignored."
              << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(argc, argv);
  // Without options there is nothing to run, and the parser has already chosen the exit code.
  if (!parsed.options) return parsed.exitCode;
  try {
    return run(*parsed.options);
  } catch (const std::exception& error) {
    std::cerr << "pondrix-sim: " << error.what() << "." << std::endl;
    return kFailure;
  }
}
