/*
 * Turns the command line into a SimOptions by way of CLI11. The options are registered in groups
 * that bind straight to the struct's fields, their defaults are then moved into the help texts,
 * and only after that does the parse run and fill the fields. A request for help or a bad argument
 * leaves the result without options and with an exit code, which tells the caller to stop.
 */
#include "sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "sim/family_dialect.h"
#include "sim/uart_mismatch.h"

namespace pondrix::sim {
namespace {

// Returned for every parse error in place of CLI11's own codes, which differ by the kind of error.
constexpr int kUsageError = 2;

// CLI11's own range checks print the largest double in full.
CLI::Validator atLeast(double lowest, bool inclusive) {
  // The wording spells out 0, the bound that both validators below pass as lowest.
  const std::string words = inclusive ? "0 or more" : "more than 0";
  return CLI::Validator(
      [lowest, inclusive, words](std::string& text) {
        // CLI11 takes an empty result as a pass and any other text as the error message. "0"
        // passes the inclusive form and fails the other; "nan" fails both, because its comparisons
        // are false.
        double value = 0;
        const bool number = CLI::detail::lexical_cast(text, value);
        const bool ok = number && (inclusive ? value >= lowest : value > lowest);
        return ok ? std::string() : "must be a number of " + words + ", not '" + text + "'";
      },
      "");
}
const CLI::Validator kNonNegative = atLeast(0.0, true);
const CLI::Validator kPositive = atLeast(0.0, false);

// parseFraming serves only as a test here: the option keeps the text as typed, and its parsed
// result is dropped.
const CLI::Validator kFraming(
    [](std::string& text) {
      return parseFraming(text)
                 ? std::string()
                 : "must be data bits, parity and stop bits such as 8N1 or 7E1, not '" + text + "'";
    },
    "");

void addFamilyOptions(CLI::App& app, SimOptions& o) {
  // The accepted names come from protocolNames(), but the help text below lists them by hand, so a
  // new family has to be added there too. The empty description keeps CLI11 from printing the list
  // a second time.
  std::vector<std::string> names(protocolNames().begin(), protocolNames().end());
  app.add_option(
         "--protocol", o.protocol,
         "The scale's protocol family: pondrix (this format), sma, nci, 8217, mt-sics, indicator or ad")
      ->check(CLI::IsMember(names).description(""));
  app.add_option("--framing", o.framing,
                 "The scale's data bits, parity and stop bits (default the family's: 7E1 for 8217, else 8N1)")
      ->check(kFraming);
  app.add_option("--reader-framing", o.readerFraming,
                 "The host's framing, which no device shows; where it differs from the scale's, each "
                 "side receives what its UART makes of the other's frames")
      ->check(kFraming);
  app.add_flag("--stream", o.stream, "Start streaming: A&D stream mode, SMA R, MT-SICS SIR");
  app.add_flag("--ack", o.acknowledge, "A&D's AK setting: control commands answer ACK, failures EC,Exx");
}

void addFaultOptions(CLI::App& app, FaultRates& faults) {
  // Both ends are accepted, so 0 and 1 are valid chances. The emptied description keeps the range
  // out of the help columns.
  const auto probability = CLI::Range(0.0, 1.0).description("");
  app.add_option("--noise", faults.noise, "Chance per line of garbage bytes (ended by CR LF) before it")
      ->check(probability);
  app.add_option("--fragment", faults.fragment, "Chance per line of going out in several writes")
      ->check(probability);
  app.add_option("--drop-lf", faults.dropLf, "Chance per line of losing its LF")->check(probability);
  app.add_option("--overlong", faults.overlong, "Chance per line of a long run without CR LF after it")
      ->check(probability);
  app.add_option("--nul", faults.nul, "Chance per line of a NUL byte inside it")->check(probability);
}

void addCableOptions(CLI::App& app, SimOptions& o) {
  app.add_option("--scale-baud", o.scaleBaud,
                 "The scale's own baud rate: a host listening at another receives what its UART makes "
                 "of the frames")
      ->check(kPositive);
  // Binds to an optional, so a rate that was not given stays distinct from any rate that was.
  app.add_option("--reader-baud", o.readerBaud,
                 "The host's baud rate, where the device cannot show it (--tcp); a pseudo-terminal "
                 "shows the rate the host set")
      ->check(kPositive);
  app.add_option("--format", o.format,
                 "Weight line format of --protocol pondrix: pondrix, or other (another family's line)")
      ->check(CLI::IsMember({"pondrix", "other"}));
  app.add_flag("--crossed", o.crossed,
               "A crossed cable: nothing the scale sends arrives, no command reaches it");
}

void addOptions(CLI::App& app, SimOptions& o) {
  addFamilyOptions(app, o);
  // The app owns the option; the pointer is kept only so that --tcp can exclude it.
  CLI::Option* link =
      app.add_option("--link", o.link, "Also make this symbolic link to the device (removed at exit)");
  app.add_option(
         "--tcp", o.tcp,
         "Listen on HOST:PORT (port 0: any free one) instead of a pseudo-terminal; one client at a time")
      ->excludes(link);
  // Zero has a meaning of its own here, hence kNonNegative. --baud takes kPositive although its
  // field starts at 0.0: checks run on given values, not on defaults, so 0.0 remains only when the
  // option is absent.
  app.add_option("--rate", o.rate, "Weight lines per second; 0 sends as fast as the device takes them")
      ->check(kNonNegative);
  app.add_option("--baud", o.baud, "Pace bytes at this baud rate's wire time (10 bits a byte)")
      ->check(kPositive);
  CLI::Option* load = app.add_option(
      "--load", o.load, "steady:V, ramp:FROM:TO:SECONDS, walk:CENTER:STEP or cycle:LOAD:ON_S:OFF_S");
  CLI::Option* script =
      app.add_option("--script", o.script, "File of 'SECONDS LOAD' lines")->check(CLI::ExistingFile);
  // Only options given on the command line can clash, so the default load "steady:0" does not get
  // in the way of --script.
  load->excludes(script);
  app.add_option("--unit", o.unit, "Unit text, 1 or 2 characters");
  // The same 0 to 4 that ScaleModel::kMaxDecimals allows, so a bad value already fails as a usage
  // error.
  app.add_option("--decimals", o.decimals, "Decimals of the net and tare fields")
      ->check(CLI::Range(0, 4).description(""));
  app.add_option("--capacity", o.capacity, "Capacity; beyond it the scale is over range")->check(kPositive);
  app.add_option("--tare-start", o.tareStart, "Tare in effect at start")->check(kNonNegative);
  app.add_option("--id", o.id, "Identification code, 7 digits; also the serial number other families report");
  app.add_option("--duration", o.duration, "Exit after this many seconds")->check(kPositive);
  app.add_option("--hangup-after", o.hangupAfter, "Close the device after this many seconds, then exit")
      ->check(kPositive);
  addFaultOptions(app, o.faults);
  addCableOptions(app, o);
  app.add_option("--seed", o.seed, "Seed for faults and random loads, for reproducible runs");
  app.add_option("--record", o.record,
                 "Write one JSON object per line sent or command received ('-': stdout)");
}

// Each default goes at the end of its help text, where CLI11 would put it
// between the type and the text and break the columns.
void showDefaults(CLI::App& app) {
  app.get_formatter()->column_width(34);
  for (CLI::Option* option : app.get_options()) {
    // Reads the bound field's present value, so this must run after the options are added and
    // before the parse changes the fields.
    option->capture_default_str();
    const std::string value = option->get_default_str();
    if (value.empty()) continue;
    option->description(option->get_description() + " (default " + value + ")");
    // Emptied so that CLI11 does not print the default again; --protocol's text now ends in
    // "(default pondrix)".
    option->default_str("");
  }
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
  CLI::App app(
      "A simulated weighing scale on a pseudo-terminal or a TCP port. The first line on stdout is "
      "the device a host should open.",
      "pondrix-sim");
  // The options hold references to these fields, so the struct must stay in place until the parse
  // is over and is moved out only then.
  SimOptions options;
  addOptions(app, options);
  showDefaults(app);
  ParsedOptions parsed;
  try {
    // Help arrives as an exception too. CallForHelp derives from ParseError, so its handler has to
    // come first or help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // exit() prints the help text and returns the code for success, 0.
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
