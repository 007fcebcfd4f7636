/*
 * Turns the words typed after `pondrix` into one checked Invocation, or into an exit code when
 * there is nothing left to run. The add* functions build the CLI11 parser and bind its options to
 * shared argument structs. CLI11 fills those structs during the parse, and the code then finds the
 * subcommand that was parsed and converts its raw text with the functions that take a RawOptions.
 * Those conversions run only after parsing has succeeded and report a bad value by throwing
 * UserError with kExitUsage, while the parser's own errors are printed here and returned as a
 * code.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/mqtt_options.h"
#include "cli/number_text.h"
#include "cli/service/windows_service.h"
#include "cli/user_error.h"
#include "client/protocol_choice.h"
#include "pondrix_session.h"
#include "protocol/uart_framing.h"

namespace pondrix::cli {
namespace {

// Wide enough for the longest "-x,--option TYPE", so every help text
// starts in one column.
constexpr std::size_t kHelpColumn = 26;

// Each command's --help ends with its own exit codes: what ends a live view
// is not what ends a wait or a server. The man pages' EXIT STATUS agree.
constexpr const char* kMonitorExits =
    "Exit 0: the live view ended by Ctrl-C or --duration, or --once/--stable printed its reading; 1: no "
    "reading "
    "in time, or the device failed; 2: the command line was wrong; 130: Ctrl-C during --once or --stable.";
// These codes are a promise to scripts: 12 to 18 tell why a weight could not be sold, apart from 1
// for a failed device. The numbers are plain text here, so a change to the codes a command returns
// does not reach this string by itself.
constexpr const char* kWeighExits =
    "Exit 0: a sale-ready weight, printed as NET UNIT; 1: the device failed or the scale is not live; 2: the "
    "command line was wrong; 12: moving; 13: settling; 14: below the minimum; 15: over range; 16: negative; "
    "17: zero; 18: the wrong unit (12 to 18 when --timeout passed first); 130: Ctrl-C (or SIGTERM).";
// A scale command on a family without it, and a scale that answers no:
// both say so rather than pass for a failed device.
constexpr const char* kCommandExits =
    "Exit 0: the scale confirmed it or answered; 1: the device or the scale failed; 2: the command line was "
    "wrong; 3: the scale's protocol has no such command, so nothing was sent; 4: the scale answered that it "
    "cannot do it now; 130: Ctrl-C (or SIGTERM) before the reply.";
constexpr const char* kProtocolsExits = "Exit 0: listed; 2: the command line was wrong.";
constexpr const char* kPortsExits =
    "Exit 0: listed, even when no port is present; 2: the command line was wrong.";
constexpr const char* kDetectExits =
    "Exit 0: a scale was found on at least one port; 1: none was; 2: the command line was wrong; 130: "
    "Ctrl-C (or SIGTERM) before every port was searched to the end.";
constexpr const char* kDemoExits =
    "Exit 0: the demo ran to its end or Ctrl-C ended it; 1: the simulated scale could not be run or did not "
    "show every step; 2: the command line was wrong.";
// Codes 1 and 3 mean something of their own for status. The help of the status entry in
// kServiceActions repeats 0, 3 and 1, so the two texts have to change together.
constexpr const char* kServiceExits =
    "Exit 0: done (status: the service runs); 1: the service could not be installed, started or stopped "
    "(status: it is not installed); 2: the command line was wrong; 3: (status) the service is stopped.";
constexpr const char* kServeExits =
    "Exit 0: stopped by Ctrl-C or SIGTERM; 1: a scale, the listening address or the broker could not be "
    "used; "
    "2: the command line or the config file was wrong.";

// Options are read as text and checked here, so every mistake gets a
// sentence of our own rather than the parser's.
struct RawOptions {
  // port, device and positional are three ways to name the same scale; target() insists that
  // exactly one of them is filled.
  std::string port;
  std::string device;
  std::string positional;
  // CLI11 leaves a bound variable alone when its option is not typed, so the text set here is the
  // default. It goes through the same check as typed text and must pass it.
  std::string baud = "9600";
  std::string protocol;
  std::string framing;
  // Empty means not given, as for protocol and framing; applyProtocol() then leaves the default in
  // Target alone.
  std::string pollMs;
  std::string duration;
  std::string interval = "0.2";
  std::string timeout = "5";
  // The VALUE of pretare and calibrate, kept as text until invocation() reads it as a number.
  std::string value;
  bool once = false;
  bool stable = false;
  bool json = false;
  bool yes = false;
  bool raw = false;
  bool hex = false;
  bool identify = false;
  bool evenIfBusy = false;
  bool take = false;
  std::string unit;
  std::string minimum;
  // The lists belong to detect, where a port, rate or framing may be given several times. The
  // single device, baud and framing above serve the commands that talk to one scale.
  std::vector<std::string> devices;
  std::vector<std::string> bauds;
  std::vector<std::string> framings;
  std::string listen = "1.5";
};

// One row of kDeviceCommands: the word typed, the kind it stands for in the Invocation, and its
// line in the help.
struct Subcommand {
  const char* name;
  CommandKind kind;
  const char* help;
};

// The commands that need one scale. addCommands() gives each row the target options and, unless it
// is monitor or weigh, the kCommandExits footer; invocation() then demands a device for it. A new
// row gets all this by itself, but options of its own need a branch in addCommands(). The order
// here is the order in which the commands are registered.
constexpr Subcommand kDeviceCommands[] = {
    {"monitor", CommandKind::Monitor, "Show the live reading until Ctrl-C"},
    {"zero", CommandKind::Zero, "Zero the scale if it is stable (Z4)"},
    {"force-zero", CommandKind::ForceZero, "Zero the scale at once (Z5)"},
    {"tare", CommandKind::Tare, "Tare the load on the scale (T3)"},
    {"clear-tare", CommandKind::ClearTare, "Clear the tare in effect"},
    {"pretare", CommandKind::PreTare, "Set a preset tare VALUE"},
    {"calibrate", CommandKind::Calibrate, "Calibrate the span with the test weight VALUE (asks; --yes)"},
    {"zero-point", CommandKind::ZeroPoint, "Set the calibration zero point"},
    {"settings", CommandKind::Settings, "Show the settings the scale sends back"},
    {"id", CommandKind::Id, "Show the scale's identification code"},
    {"weigh", CommandKind::Weigh, "Wait for a weight that may be sold (settled, in range, over the minimum)"},
};

// Shared by --timeout, --interval, --duration and --listen; `what` is the option's name for the
// error sentence. Accepts more than 0 and at most 365 days, or 31536000 seconds, which keeps the
// count of milliseconds far inside a long long.
std::chrono::milliseconds seconds(const std::string& text, const char* what) {
  const std::optional<double> value = parseNumber(text);
  if (!value || *value <= 0 || *value > 86400.0 * 365) {
    throw UserError(std::string(what) + " must be a positive number of seconds, not '" + text + "'.",
                    kExitUsage);
  }
  // Rounded up so that a tiny positive time never becomes zero: 0.0001 s is 0.1 ms and gives 1 ms,
  // where a plain cast would give 0. The usual 1.5 gives 1500.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(*value * 1000)));
}

// Declared ahead because target() calls it before its definition.
int baudRate(const std::string& text);

// Copies the protocol choices into target, each one only when it was typed. The checks come from
// client::, which takes the option's name so that its sentence can point to it.
void applyProtocol(const RawOptions& raw, Target& target) {
  if (!raw.protocol.empty()) {
    if (std::optional<std::string> problem = client::protocolProblem("--protocol", raw.protocol))
      throw UserError(*problem, kExitUsage);
    target.protocol = raw.protocol;
  }
  if (!raw.framing.empty()) {
    if (std::optional<std::string> problem = client::framingProblem("--framing", raw.framing))
      throw UserError(*problem, kExitUsage);
    target.framing = client::framingText(raw.framing);
  }
  if (raw.pollMs.empty()) return;
  const std::optional<int> poll = parsePositiveWhole(raw.pollMs);
  // Text that is no whole number of 1 or more reaches pollProblem as 0. The dereference of poll
  // below relies on pollProblem reporting a problem for 0; if it ever accepted 0, *poll would read
  // an empty optional.
  const std::optional<std::string> problem =
      client::pollProblem("--poll-ms '" + raw.pollMs + "'", poll.value_or(0));
  if (problem) throw UserError(*problem, kExitUsage);
  target.pollMs = *poll;
}

// Works out which scale is meant and how to talk to it. Throws on the first mistake, so the user
// sees one sentence at a time.
Target target(const RawOptions& raw) {
  // Each comparison adds 0 or 1, so the sum counts how many ways were used: `COM3 --port 3` gives
  // 2 and is refused, even though both may mean the same port.
  const int given = !raw.port.empty() + !raw.device.empty() + !raw.positional.empty();
  if (given == 0) {
    throw UserError("Give the scale's device (e.g. /dev/ttyUSB0, COM3 or tcp://host:port) or --port N.",
                    kExitUsage);
  }
  if (given > 1) throw UserError("Give the scale once: a device or --port N, not both.", kExitUsage);
  Target target;
  if (!raw.port.empty()) {
    // The optional stays empty for text such as "0", "-1" or "3a", which the next check turns into
    // an error. Without --port it stays empty too, and the device name counts.
    target.port = parsePositiveWhole(raw.port);
    if (!target.port)
      throw UserError("Port must be a number of 1 or more, not '" + raw.port + "'.", kExitUsage);
  }
  // At most one of the two is filled at this point. With --port both are empty, so target.device
  // is empty and target.port alone names the scale.
  target.device = raw.device.empty() ? raw.positional : raw.device;
  target.baud = baudRate(raw.baud);
  applyProtocol(raw, target);
  return target;
}

// Checks the options of monitor and refuses combinations that contradict each other. invocation()
// calls it for every command that has a target, so the defaults in RawOptions must pass all of its
// checks.
MonitorOptions monitorOptions(const RawOptions& raw) {
  MonitorOptions monitor;
  monitor.once = raw.once;
  monitor.stable = raw.stable;
  monitor.json = raw.json;
  monitor.interval = seconds(raw.interval, "--interval");
  // --hex alone is enough to choose the raw view. The checks below test monitor.raw rather than
  // raw.raw, so they hold for `--hex` as well as for `--raw`.
  monitor.raw = raw.raw || raw.hex;
  monitor.hex = raw.hex;
  monitor.evenIfBusy = raw.evenIfBusy;
  if (raw.evenIfBusy && !monitor.raw) {
    throw UserError(
        "--even-if-busy goes with --raw or --hex, which only listen; the live reading needs the port to "
        "itself.",
        kExitUsage);
  }
  // The raw view listens at 8N1 with no protocol of its own: a choice it
  // would ignore is refused rather than shown as garbled bytes.
  if (monitor.raw && (!raw.protocol.empty() || !raw.framing.empty() || !raw.pollMs.empty())) {
    throw UserError(
        "--raw shows the bytes as an 8N1 line carries them and asks the scale for nothing; leave out "
        "--protocol, --framing and --poll-ms, or drop --raw to read the scale in its protocol.",
        kExitUsage);
  }
  // --once, --stable and --json all concern decoded readings, which the raw view does not produce.
  // --duration is left out of the test because the raw view may be limited in time.
  if (monitor.raw && (raw.once || raw.stable || raw.json)) {
    throw UserError(
        "--raw shows the bytes as they come; it goes with --hex and --duration, not with --once, "
        "--stable or --json.",
        kExitUsage);
  }
  // Without --duration nothing is left to check, and monitor.duration keeps its default. --once
  // together with --stable is let through; it is only --duration that conflicts with either.
  if (raw.duration.empty()) return monitor;
  if (raw.once || raw.stable) {
    throw UserError(std::string(raw.once ? "--once" : "--stable") +
                        " prints one reading and --duration keeps a live view running; give one of them.",
                    kExitUsage);
  }
  monitor.duration = seconds(raw.duration, "--duration");
  return monitor;
}

// Any whole number from 1 up to the largest int passes; there is no list of known rates here, so
// an odd rate such as 12345 is not refused at this point.
int baudRate(const std::string& text) {
  const std::optional<int> baud = parsePositiveWhole(text);
  if (!baud)
    throw UserError("Baud rate must be a whole number such as 9600, not '" + text + "'.", kExitUsage);
  return *baud;
}

// Converts the repeated options one by one and stops at the first that does not parse. An empty
// list stays empty, which is how detect is told to use its own common settings or every serial
// port.
DetectOptions detectOptions(const RawOptions& raw) {
  DetectOptions detect;
  detect.devices = raw.devices;
  // The same check as for a single --baud, so a bad rate gets the same sentence in detect as in
  // the other commands.
  for (const std::string& text : raw.bauds) detect.bauds.push_back(baudRate(text));
  for (const std::string& text : raw.framings) {
    const std::optional<Framing> framing = parseFraming(text);
    if (!framing) {
      throw UserError(
          "Framing must be data bits, parity and stop bits such as 8N1, 7E1 or 7O1, not '" + text + "'.",
          kExitUsage);
    }
    detect.framings.push_back(*framing);
  }
  // Counted for each setting tried, not for the whole search: by default 1.5 gives 1500 ms for one
  // combination of rate and framing.
  detect.listen = seconds(raw.listen, "--listen");
  detect.identify = raw.identify;
  detect.json = raw.json;
  detect.evenIfBusy = raw.evenIfBusy;
  // Opening a port beside another program takes bytes away from that program, so it must not
  // happen to every port found. The user has to name the ports meant.
  if (detect.evenIfBusy && detect.devices.empty()) {
    throw UserError(
        "--even-if-busy opens only the ports you name; name them, e.g. pondrix detect --even-if-busy "
        "/dev/ttyUSB0.",
        kExitUsage);
  }
  return detect;
}

WeighOptions weighOptions(const RawOptions& raw) {
  WeighOptions weigh;
  weigh.json = raw.json;
  weigh.take = raw.take;
  weigh.unit = raw.unit;
  // Only the length is checked, in bytes: "kg" and "lbs" pass, "gram" does not. An empty text
  // passes too and means that no unit was asked for.
  if (weigh.unit.size() > 3) {
    throw UserError("--unit is the scale's unit text, such as kg or lb, not '" + raw.unit + "'.", kExitUsage);
  }
  // Leaves weigh.minimum as it was, which is not the same as 0: with no --min the default in the
  // help applies, while `--min 0` sets a minimum of zero.
  if (raw.minimum.empty()) return weigh;
  weigh.minimum = parseNumber(raw.minimum);
  // The empty optional must be tested first, since *weigh.minimum may be read only when
  // parseNumber() found a number. "abc" stops at the first test, "-0.1" at the second.
  if (!weigh.minimum || *weigh.minimum < 0) {
    throw UserError("--min must be a weight of 0 or more, such as 0.1, not '" + raw.minimum + "'.",
                    kExitUsage);
  }
  return weigh;
}

// Options only weigh has. --json writes to the same field that monitor's --json uses, which is
// fine because one run parses one command.
void addWeighOptions(CLI::App& command, RawOptions& raw) {
  command.add_flag("--json", raw.json, "The reading and its sale verdict as one JSON object");
  command.add_flag("--take", raw.take, "Also take the sale (what a till does before it charges)");
  command.add_option("--unit", raw.unit, "The unit the weight must be in, e.g. kg (default any)")
      ->type_name("U");
  command.add_option("--min", raw.minimum, "The least weight that may be sold (default 20 divisions)")
      ->type_name("W");
}

// Builds the Invocation for the command that was parsed, converting only what that command needs.
// The serve, MQTT and service parts are not filled here; parseCommandLine() adds them afterwards.
Invocation invocation(CommandKind kind, const RawOptions& raw) {
  Invocation result;
  result.kind = kind;
  // Detect has to leave before target(): it may run with no device at all, and its devices are in
  // raw.devices, so target() would refuse it.
  if (kind == CommandKind::Detect) {
    result.detect = detectOptions(raw);
    return result;
  }
  // These commands take no scale from the DEVICE or --port options, so they too must return before
  // target() complains that none was given. A new command without a scale belongs in this list.
  if (kind == CommandKind::Ports || kind == CommandKind::Demo || kind == CommandKind::Serve ||
      kind == CommandKind::Service || kind == CommandKind::Protocols) {
    return result;
  }
  result.target = target(raw);
  result.timeout = seconds(raw.timeout, "--timeout");
  // Runs for zero, tare and the like as well. They define no monitor options, so the values in
  // RawOptions still hold the defaults, and the check passes.
  result.monitor = monitorOptions(raw);
  result.confirmed = raw.yes;
  if (kind == CommandKind::Weigh) result.weigh = weighOptions(raw);
  // Only these two kinds have a VALUE. For the others raw.value is empty, which is no number, so
  // reading it without this test would refuse every one of them. Sign and size are not judged
  // here: "-2" is a number and goes on.
  if (kind == CommandKind::PreTare || kind == CommandKind::Calibrate) {
    const std::optional<double> value = parseNumber(raw.value);
    if (!value) {
      throw UserError("'" + raw.value + "' is not a number; give digits with a point, e.g. 1.5.", kExitUsage);
    }
    result.value = *value;
  }
  return result;
}

// Adds the options that every command in kDeviceCommands shares. CLI11 keeps references to the
// fields of raw and writes to them while parsing, so raw must stay where it is until the parse has
// ended.
void addTargetOptions(CLI::App& command, RawOptions& raw) {
  // An empty type name keeps CLI11 from printing its own word for the type beside DEVICE in the
  // help. The positional is not marked as required, because --device or --port may replace it;
  // target() checks that one was given.
  command.add_option("DEVICE", raw.positional, "The scale: /dev/ttyUSB0, COM3, tcp://host:port, ...")
      ->type_name("");
  command.add_option("-d,--device", raw.device, "The same, as an option")->type_name("DEV");
  command.add_option("-p,--port", raw.port, "Port number: COMn (/dev/ttyS(n-1) on Linux)")->type_name("N");
  command.add_option("-b,--baud", raw.baud, "Baud rate (default 9600)")->type_name("B");
  command
      .add_option("--protocol", raw.protocol, "The scale's protocol (default pondrix; see pondrix protocols)")
      ->type_name("NAME");
  command
      .add_option("--framing", raw.framing,
                  "Data bits, parity, stop bits: 8N1, 7E1, 7O1 (default the protocol's)")
      ->type_name("F");
  command
      .add_option("--poll-ms", raw.pollMs,
                  "Ask a scale that only answers this often (default the protocol's)")
      ->type_name("MS");
  command.add_option("--timeout", raw.timeout, "Seconds to wait for a reading or a reply (default 5)")
      ->type_name("S");
}

void addMonitorOptions(CLI::App& command, RawOptions& raw) {
  command.add_flag("--once", raw.once, "Print the next reading and exit");
  command.add_flag("--stable", raw.stable, "Wait for a stable weight, print it and exit");
  command.add_flag("--json", raw.json, "One JSON object per reading");
  command.add_option("--duration", raw.duration, "Stop the live view after this many seconds")
      ->type_name("S");
  command.add_option("--interval", raw.interval, "Seconds between readings (default 0.2)")->type_name("S");
  command.add_flag("--raw", raw.raw, "Every read as it arrives, timestamped, and what each line is");
  command.add_flag("--hex", raw.hex, "As --raw, the bytes in hex");
  command.add_flag("--even-if-busy", raw.evenIfBusy,
                   "With --raw: open the port even if another program has it open (it then misses "
                   "what this reads; the port's settings come back at the end)");
}

// Does not use addTargetOptions(): detect accepts lists where the other commands accept one value,
// and it has neither --port nor --protocol.
CLI::App* addDetect(CLI::App& app, RawOptions& raw) {
  CLI::App* command = app.add_subcommand(
      "detect", "Find the scale and its protocol: listen on each port at each common setting");
  command->add_option("DEVICE", raw.devices, "Ports to search (default: every serial port)")->type_name("");
  // One rate per --baud, so the devices after it stay devices.
  command->add_option("-b,--baud", raw.bauds, "A baud rate to try (repeat; default the common ones)")
      ->type_name("B")
      ->allow_extra_args(false);
  command
      ->add_option("--framing", raw.framings, "A framing to try, e.g. 7E1 (repeat; default the common ones)")
      ->type_name("F")
      ->allow_extra_args(false);
  command->add_option("--listen", raw.listen, "Seconds to listen at each setting (default 1.5)")
      ->type_name("S");
  command->add_flag("--identify", raw.identify,
                    "Also probe scales that answer only when asked, with read-only requests (else: only "
                    "listen)");
  command->add_flag("--json", raw.json, "The findings as a JSON array");
  command->add_flag("--even-if-busy", raw.evenIfBusy,
                    "Open the ports named even if another program has them open (it then misses "
                    "what detect reads; each port's settings come back at the end)");
  command->footer(kDetectExits);
  return command;
}

// Used for `serve` and for `service install` and `service run`, all bound to the same two structs,
// so the three accept the same options. An option added here appears in all of them.
void addServeOptions(CLI::App* command, serve::ServeArguments& serve, mqtt::MqttArguments& mqtt) {
  command
      ->add_option("--scale", serve.scales,
                   "A scale NAME=DEVICE[,baud=N,protocol=P,framing=F,poll_ms=N], e.g. counter=/dev/ttyUSB0 "
                   "(repeat)")
      ->type_name("NAME=DEVICE");
  command->add_option("--listen", serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8470)")
      ->type_name("ADDR");
  command->add_option("--config", serve.configFile, "A JSON config file (see docs/serve.md)")
      ->type_name("FILE");
  command->add_option("--token-file", serve.tokenFile, "Require the token in FILE (needed beyond loopback)")
      ->type_name("FILE");
  command
      ->add_option("--allow-origin", serve.allowOrigins,
                   "A web origin whose pages may use the service (repeat)")
      ->type_name("ORIGIN");
  command->add_option("--max-streams", serve.maxStreams, "Event stream clients at most (default 64)")
      ->type_name("N");
  command
      ->add_option("--request-timeout", serve.requestTimeout,
                   "Seconds a request or an idle connection may take "
                   "(default 10)")
      ->type_name("S");
  mqtt::addMqttOptions(*command, mqtt);
}

CLI::App* addServe(CLI::App& app, serve::ServeArguments& serve, mqtt::MqttArguments& mqtt) {
  CLI::App* command = app.add_subcommand("serve", "Serve the scales over HTTP: JSON, live events and a page");
  command->footer(kServeExits);
  addServeOptions(command, serve, mqtt);
  return command;
}

// One row of kServiceActions: the word after `pondrix service`, the action it selects and its
// help.
struct ServiceEntry {
  const char* name;
  ServiceAction action;
  const char* help;
};

constexpr ServiceEntry kServiceActions[] = {
    {"install", ServiceAction::Install,
     "Install the service Pondrix: pondrix serve at boot with these serve options, and "
     "%ProgramData%\\Pondrix\\serve.json when it exists"},
    {"uninstall", ServiceAction::Uninstall, "Stop and remove the service (its config and logs stay)"},
    {"start", ServiceAction::Start, "Start the service and wait until it runs"},
    {"stop", ServiceAction::Stop, "Stop the service and wait until it has stopped"},
    {"status", ServiceAction::Status, "Say whether it runs (exit 0), is stopped (3) or is not installed (1)"},
    {"run", ServiceAction::Run, "What the service control manager starts; not for a console"},
};

// Adds `service` with one nested subcommand for each action. The parse must name exactly one of
// them, so a bare `pondrix service` is an error and does not fall back to an action.
CLI::App* addService(CLI::App& app, ServiceAction& chosen, serve::ServeArguments& serve,
                     mqtt::MqttArguments& mqtt) {
  CLI::App* command = app.add_subcommand(
      "service", "pondrix serve as a Windows service: install, start, stop, status, uninstall");
  command->require_subcommand(1);
  command->footer(kServiceExits);
  for (const ServiceEntry& entry : kServiceActions) {
    CLI::App* action = command->add_subcommand(entry.name, entry.help);
    // Runs once CLI11 has finished parsing this action and records which one it was. `chosen` is
    // held by reference and must outlive the parse; entry is copied, so the callback does not
    // depend on the loop variable.
    action->parse_complete_callback([&chosen, entry] { chosen = entry.action; });
    // Only these two start from serve options: install to register them, run to serve with them.
    // Given to start, stop, uninstall or status, such an option is refused by the parser.
    if (entry.action == ServiceAction::Install || entry.action == ServiceAction::Run) {
      addServeOptions(action, serve, mqtt);
    }
  }
  return command;
}

using Commands = std::vector<std::pair<CLI::App*, CommandKind>>;

// Registers every subcommand and returns each with its kind, so the caller can tell later which
// was parsed. The CLI::App pointers belong to app, so the list must not be used after app is gone.
Commands addCommands(CLI::App& app, RawOptions& raw, serve::ServeArguments& serve, mqtt::MqttArguments& mqtt,
                     ServiceAction& serviceAction) {
  Commands commands;
  for (const Subcommand& entry : kDeviceCommands) {
    CLI::App* command = app.add_subcommand(entry.name, entry.help);
    // VALUE is added before the target options because CLI11 fills positionals in the order they
    // were added: in `pretare 1.5 COM3` the 1.5 is the value and COM3 the device.
    if (entry.kind == CommandKind::PreTare || entry.kind == CommandKind::Calibrate) {
      command->add_option("VALUE", raw.value, "The value, in the scale's unit")->required()->type_name("");
    }
    addTargetOptions(*command, raw);
    if (entry.kind == CommandKind::Monitor) addMonitorOptions(*command, raw);
    if (entry.kind == CommandKind::Weigh) addWeighOptions(*command, raw);
    // The flag lands in raw.yes and becomes `confirmed` in the Invocation. The other commands have
    // no --yes, so `confirmed` stays false for them.
    if (entry.kind == CommandKind::Calibrate) command->add_flag("--yes", raw.yes, "Calibrate without asking");
    command->footer(entry.kind == CommandKind::Monitor ? kMonitorExits
                    : entry.kind == CommandKind::Weigh ? kWeighExits
                                                       : kCommandExits);
    commands.emplace_back(command, entry.kind);
  }
  CLI::App* protocols =
      app.add_subcommand("protocols", "List the scale protocols, what each can do and its usual settings");
  protocols->footer(kProtocolsExits);
  commands.emplace_back(protocols, CommandKind::Protocols);
  CLI::App* ports = app.add_subcommand("ports", "List the serial devices present");
  ports->footer(kPortsExits);
  commands.emplace_back(ports, CommandKind::Ports);
  commands.emplace_back(addDetect(app, raw), CommandKind::Detect);
  CLI::App* demo = app.add_subcommand("demo", "Run the simulated scale and watch a load, a tare and zero");
  demo->footer(kDemoExits);
  commands.emplace_back(demo, CommandKind::Demo);
  commands.emplace_back(addServe(app, serve, mqtt), CommandKind::Serve);
  // Where the service is not supported, the command is not registered at all: it is missing from
  // the help, and `pondrix service` is reported as an unknown command.
  if (serviceCommandSupported()) {
    commands.emplace_back(addService(app, serviceAction, serve, mqtt), CommandKind::Service);
  }
  return commands;
}

// Compares whole names and minds the case, so "Zero" or "zer" does not count as zero.
bool named(const Commands& commands, const std::string& name) {
  return std::any_of(commands.begin(), commands.end(),
                     [&name](const auto& command) { return command.first->get_name() == name; });
}

// The parser's own words for a misspelt command only say one is required.
bool unknownCommand(const std::string& first, const Commands& commands) {
  // A first word with a dash, such as --version, is left to the parser. An empty word is tested
  // first because front() must not be called on an empty string.
  return first.empty() || (first.front() != '-' && !named(commands, first));
}

std::string version() {
  return std::string("pondrix ") + PONDRIX_TOOL_VERSION + " (library " + pondrix_version() + ")";
}

}  // namespace

// Parses in two stages: CLI11 sorts the words into the structs, then invocation() checks their
// meaning. UserError from the second stage is thrown outside the try block and reaches the caller,
// who has to print it and use its code. For `service`, the words from argv[3] on are also kept:
// `pondrix service install --listen X` keeps "--listen" and "X", while with nothing after the
// action serveWords is not touched.
std::variant<Invocation, int> parseCommandLine(int argc, const char* const* argv) {
  CLI::App app("Reads a weighing scale through the Pondrix library and sends it commands.", "pondrix");
  app.get_formatter()->column_width(kHelpColumn);
  app.require_subcommand(1);
  app.set_version_flag("--version", version());
  app.footer(
      "Ctrl-C ends a live view (monitor, demo) with exit 0; a wait for one result or detect with 130.\n"
      "Exit 1: the device or the scale failed; 2: the command line was wrong.");
  // The parser writes into these objects through references taken in addCommands(), so they are
  // declared before that call and live until the results are copied out below.
  RawOptions raw;
  serve::ServeArguments serve;
  mqtt::MqttArguments mqtt;
  // Only a placeholder until an action's callback sets it; it has a meaning only when the kind is
  // Service.
  ServiceAction serviceAction = ServiceAction::Status;
  const Commands commands = addCommands(app, raw, serve, mqtt, serviceAction);
  // A bare `pondrix` gets the help on stdout, yet counts as a usage error, so a script that lost
  // its arguments does not see success. It also ensures that argv[1] exists for the line below.
  if (argc <= 1) {
    std::fputs(app.help().c_str(), stdout);
    return kExitUsage;
  }
  const std::string first = argv[1];
  if (unknownCommand(first, commands)) {
    std::fprintf(stderr, "pondrix: Unknown command '%s' (see pondrix --help).\n", first.c_str());
    return kExitUsage;
  }
  // CLI11 reports --help and --version by throwing CLI::Success, which derives from
  // CLI::ParseError. Its handler must come first, or asking for help would be printed as an error
  // with exit 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    // Points to the help of the command that was typed when there is one: a bad option after weigh
    // leads to `pondrix weigh --help`, a bad option before any command to the general help.
    const std::string help = named(commands, first) ? "pondrix " + first + " --help" : "pondrix --help";
    std::fprintf(stderr, "pondrix: %s (see %s).\n", error.what(), help.c_str());
    return kExitUsage;
  }
  for (const auto& [command, kind] : commands) {
    // The parse succeeded with exactly one subcommand, so one entry is marked as parsed and the
    // loop returns there.
    if (!command->parsed()) continue;
    Invocation parsed = invocation(kind, raw);
    // Copied for every kind, not just Serve and Service; for the others the structs still hold
    // their defaults.
    parsed.serve = serve;
    parsed.mqtt = mqtt;
    parsed.serviceAction = serviceAction;
    // "pondrix service install|run" then the serve options, kept as typed.
    if (kind == CommandKind::Service && argc > 3) parsed.serveWords.assign(argv + 3, argv + argc);
    return parsed;
  }
  // A fallback for the compiler and for a command registered with app but not put in the list:
  // require_subcommand(1) has already refused a line that names no command.
  return kExitUsage;
}

}  // namespace pondrix::cli
