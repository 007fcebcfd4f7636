#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "number_text.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

// Options are read as text and checked here, so every mistake gets a
// sentence of our own rather than the parser's.
struct RawOptions {
  std::string port;
  std::string device;
  std::string baud = "9600";
  std::string duration;
  std::string interval = "0.2";
  std::string timeout = "5";
  std::string value;
};

struct Subcommand {
  const char* name;
  CommandKind kind;
  const char* help;
};

constexpr Subcommand kDeviceCommands[] = {
    {"monitor", CommandKind::Monitor, "Show the live reading until Ctrl-C"},
    {"zero", CommandKind::Zero, "Zero the scale if it is stable (Z4)"},
    {"force-zero", CommandKind::ForceZero, "Zero the scale at once (Z5)"},
    {"tare", CommandKind::Tare, "Tare the load on the scale (T3)"},
    {"pretare", CommandKind::PreTare, "Set a preset tare VALUE"},
    {"calibrate", CommandKind::Calibrate, "Calibrate the span with the test weight VALUE"},
    {"zero-point", CommandKind::ZeroPoint, "Set the calibration zero point"},
    {"settings", CommandKind::Settings, "Ask the scale for its settings"},
    {"id", CommandKind::Id, "Show the scale's identification code"},
};

std::chrono::milliseconds seconds(const std::string& text, const char* what) {
  const std::optional<double> value = parseNumber(text);
  if (!value || *value <= 0 || *value > 86400.0 * 365) {
    throw UserError(std::string(what) + " must be a positive number of seconds, not '" + text + "'.", kExitUsage);
  }
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(*value * 1000)));
}

Target target(const RawOptions& raw) {
  Target target;
  if (raw.port.empty() && raw.device.empty()) throw UserError("Give the scale's --port N or --device PATH.", kExitUsage);
  if (!raw.port.empty()) {
    target.port = parsePositiveWhole(raw.port);
    if (!target.port) throw UserError("Port must be a number of 1 or more, not '" + raw.port + "'.", kExitUsage);
  }
  target.device = raw.device;
  const std::optional<int> baud = parsePositiveWhole(raw.baud);
  if (!baud) throw UserError("Baud rate must be a whole number such as 9600, not '" + raw.baud + "'.", kExitUsage);
  target.baud = *baud;
  return target;
}

Invocation invocation(CommandKind kind, const RawOptions& raw, bool once, bool json) {
  Invocation result;
  result.kind = kind;
  if (kind == CommandKind::Ports || kind == CommandKind::Demo || kind == CommandKind::Serve) return result;
  result.target = target(raw);
  result.timeout = seconds(raw.timeout, "--timeout");
  result.monitor.once = once;
  result.monitor.json = json;
  result.monitor.interval = seconds(raw.interval, "--interval");
  if (!raw.duration.empty()) result.monitor.duration = seconds(raw.duration, "--duration");
  if (kind == CommandKind::PreTare || kind == CommandKind::Calibrate) {
    const std::optional<double> value = parseNumber(raw.value);
    if (!value) throw UserError("'" + raw.value + "' is not a number.", kExitUsage);
    result.value = *value;
  }
  return result;
}

void addTargetOptions(CLI::App& command, RawOptions& raw) {
  CLI::Option* port = command.add_option("--port", raw.port, "Serial port number (COMn; /dev/ttyS(n-1) on Linux)");
  CLI::Option* device = command.add_option("--device", raw.device, "Device path (Linux), e.g. /dev/ttyUSB0");
  port->excludes(device)->type_name("N");
  device->type_name("PATH");
  command.add_option("--baud", raw.baud, "Baud rate (default 9600)")->type_name("B");
  command.add_option("--timeout", raw.timeout, "Seconds to wait for a reading or a reply (default 5)")
      ->type_name("S");
}

void addMonitorOptions(CLI::App& command, RawOptions& raw, bool& once, bool& json) {
  command.add_flag("--once", once, "Print one reading and exit");
  command.add_flag("--json", json, "One JSON object per reading");
  command.add_option("--duration", raw.duration, "Stop after this many seconds")->type_name("S");
  command.add_option("--interval", raw.interval, "Seconds between readings (default 0.2)")->type_name("S");
}

CLI::App* addServe(CLI::App& app, serve::ServeArguments& serve) {
  CLI::App* command = app.add_subcommand("serve", "Serve the scales over HTTP: JSON, live events and a page");
  command->add_option("--scale", serve.scales, "A scale NAME=DEVICE[,baud=N], e.g. counter=/dev/ttyUSB0 (repeat)")
      ->type_name("SPEC");
  command->add_option("--listen", serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8470)")->type_name("ADDR");
  command->add_option("--config", serve.configFile, "A JSON config file (see docs/serve.md)")->type_name("FILE");
  command->add_option("--token-file", serve.tokenFile, "Require the token in FILE (needed beyond loopback)")
      ->type_name("FILE");
  command->add_option("--allow-origin", serve.allowOrigins, "A web origin whose pages may use the service (repeat)")
      ->type_name("ORIGIN");
  command->add_option("--max-streams", serve.maxStreams, "Event stream clients at most (default 64)")->type_name("N");
  command->add_option("--request-timeout", serve.requestTimeout, "Seconds a request or an idle connection may take "
                      "(default 10)")->type_name("S");
  return command;
}

using Commands = std::vector<std::pair<CLI::App*, CommandKind>>;

Commands addCommands(CLI::App& app, RawOptions& raw, bool& once, bool& json, serve::ServeArguments& serve) {
  Commands commands;
  for (const Subcommand& entry : kDeviceCommands) {
    CLI::App* command = app.add_subcommand(entry.name, entry.help);
    addTargetOptions(*command, raw);
    if (entry.kind == CommandKind::Monitor) addMonitorOptions(*command, raw, once, json);
    if (entry.kind == CommandKind::PreTare || entry.kind == CommandKind::Calibrate) {
      command->add_option("VALUE", raw.value, "The value, in the scale's unit")->required()->type_name("");
    }
    commands.emplace_back(command, entry.kind);
  }
  commands.emplace_back(app.add_subcommand("ports", "List the serial devices present"), CommandKind::Ports);
  commands.emplace_back(app.add_subcommand("demo", "Run the simulated scale and watch a load, a tare and zero"),
                        CommandKind::Demo);
  commands.emplace_back(addServe(app, serve), CommandKind::Serve);
  return commands;
}

// The parser's own words for a misspelt command only say one is required.
bool unknownCommand(const std::string& first, const Commands& commands) {
  const auto named = [&first](const auto& command) { return command.first->get_name() == first; };
  return first.empty() || (first.front() != '-' && std::none_of(commands.begin(), commands.end(), named));
}

}  // namespace

std::variant<Invocation, int> parseCommandLine(int argc, const char* const* argv) {
  CLI::App app("Reads a weighing scale through the Pondrix library and sends it commands.", "pondrix");
  app.require_subcommand(1);
  RawOptions raw;
  bool once = false;
  bool json = false;
  serve::ServeArguments serve;
  const Commands commands = addCommands(app, raw, once, json, serve);
  if (argc <= 1) {
    std::fputs(app.help().c_str(), stdout);
    return kExitUsage;
  }
  if (unknownCommand(argv[1], commands)) {
    std::fprintf(stderr, "pondrix: Unknown command '%s' (see pondrix --help).\n", argv[1]);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "pondrix: %s (see pondrix --help)\n", error.what());
    return kExitUsage;
  }
  for (const auto& [command, kind] : commands) {
    if (!command->parsed()) continue;
    Invocation parsed = invocation(kind, raw, once, json);
    parsed.serve = serve;
    return parsed;
  }
  return kExitUsage;
}

}  // namespace pondrix::cli
