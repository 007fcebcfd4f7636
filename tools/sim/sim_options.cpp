#include "sim_options.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace pondrix::sim {
namespace {

constexpr int kUsageError = 2;

void addFaultOptions(CLI::App& app, FaultRates& faults) {
  const auto probability = CLI::Range(0.0, 1.0);
  app.add_option("--noise", faults.noise, "Chance per line of garbage bytes (ended by CR LF) before it")
      ->check(probability);
  app.add_option("--fragment", faults.fragment, "Chance per line of going out in several writes")
      ->check(probability);
  app.add_option("--drop-lf", faults.dropLf, "Chance per line of losing its LF")->check(probability);
  app.add_option("--overlong", faults.overlong, "Chance per line of a long run without CR LF after it")
      ->check(probability);
  app.add_option("--nul", faults.nul, "Chance per line of a NUL byte inside it")->check(probability);
}

void addOptions(CLI::App& app, SimOptions& o) {
  CLI::Option* link =
      app.add_option("--link", o.link, "Also make this symbolic link to the device (removed at exit)");
  app.add_option("--tcp", o.tcp,
                 "Listen on HOST:PORT (port 0: any free one) instead of a pseudo-terminal; one client at a time")
      ->excludes(link);
  app.add_option("--rate", o.rate, "Weight lines per second; 0 sends as fast as the device takes them")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--baud", o.baud, "Pace bytes at this baud rate's wire time (10 bits a byte)")
      ->check(CLI::PositiveNumber);
  CLI::Option* load = app.add_option(
      "--load", o.load, "steady:V, ramp:FROM:TO:SECONDS, walk:CENTER:STEP or cycle:LOAD:ON_S:OFF_S");
  CLI::Option* script =
      app.add_option("--script", o.script, "File of 'SECONDS LOAD' lines")->check(CLI::ExistingFile);
  load->excludes(script);
  app.add_option("--unit", o.unit, "Unit text, 1 or 2 characters");
  app.add_option("--decimals", o.decimals, "Decimals of the net and tare fields")->check(CLI::Range(0, 4));
  app.add_option("--capacity", o.capacity, "Capacity; beyond it the scale is over range")
      ->check(CLI::PositiveNumber);
  app.add_option("--tare-start", o.tareStart, "Tare in effect at start")->check(CLI::NonNegativeNumber);
  app.add_option("--id", o.id, "Identification code, 7 digits");
  app.add_option("--duration", o.duration, "Exit after this many seconds")->check(CLI::PositiveNumber);
  app.add_option("--hangup-after", o.hangupAfter, "Close the device after this many seconds, then exit")
      ->check(CLI::PositiveNumber);
  addFaultOptions(app, o.faults);
  app.add_option("--seed", o.seed, "Seed for faults and random loads, for reproducible runs");
  app.add_option("--record", o.record,
                 "Write one JSON object per line sent or command received ('-': stdout)");
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
  CLI::App app(
      "A simulated weighing scale on a pseudo-terminal or a TCP port. The first line on stdout is "
      "the device a host should open.",
      "pondrix-sim");
  SimOptions options;
  addOptions(app, options);
  ParsedOptions parsed;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    parsed.exitCode = app.exit(help);
    return parsed;
  } catch (const CLI::ParseError& error) {
    std::cerr << "pondrix-sim: " << error.what() << " (see --help)." << std::endl;
    parsed.exitCode = kUsageError;
    return parsed;
  }
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace pondrix::sim
