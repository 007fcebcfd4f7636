// What the command line asked for, checked and typed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/uart_framing.h"
#include "service/config/serve_config.h"
#include "service/mqtt/mqtt_config.h"

namespace pondrix::cli {

enum class CommandKind {
  Monitor,
  Zero,
  ForceZero,
  Tare,
  PreTare,
  Calibrate,
  ZeroPoint,
  Settings,
  Id,
  Ports,
  Demo,
  Serve,
  Detect,
  Service,
  Weigh,
  ClearTare,
  Protocols
};

// pondrix service ACTION (Windows).
enum class ServiceAction { Install, Uninstall, Start, Stop, Status, Run };

// A scale is reached by device name ("/dev/ttyUSB0", "COM3",
// "tcp://host:port") or by port number.
struct Target {
  std::optional<int> port;
  std::string device;
  int baud = 9600;
  std::string protocol;  // "": the library's default, "pondrix"
  std::string framing;   // "": the protocol's own
  int pollMs = 0;        // 0: the protocol's own rate
};

struct MonitorOptions {
  bool once = false;
  bool stable = false;  // wait for a stable weight, print it, exit
  bool json = false;
  std::optional<std::chrono::milliseconds> duration;
  std::chrono::milliseconds interval{200};
  bool raw = false;         // every read and line as it arrives
  bool hex = false;         // raw bytes as hex
  bool evenIfBusy = false;  // raw: open a port another program has open too
};

struct DetectOptions {
  std::vector<std::string> devices;        // none: every serial port
  std::vector<int> bauds;                  // none: the common rates
  std::vector<Framing> framings;           // none: those the families ship with
  bool identify = false;                   // probe the families that answer only when asked
  std::chrono::milliseconds listen{1500};  // at each setting, before anything is sent
  bool json = false;
  bool evenIfBusy = false;  // open the named ports even if another program has them open
};

struct WeighOptions {
  bool json = false;
  bool take = false;              // also take the sale, arming the interlock
  std::string unit;               // "": any
  std::optional<double> minimum;  // none: 20 divisions
};

struct Invocation {
  CommandKind kind = CommandKind::Monitor;
  Target target;
  MonitorOptions monitor;
  DetectOptions detect;
  WeighOptions weigh;
  double value = 0;  // pretare, calibrate
  serve::ServeArguments serve;
  bool confirmed = false;  // calibrate: --yes
  mqtt::MqttArguments mqtt;
  ServiceAction serviceAction = ServiceAction::Status;
  // install, run: the serve options as typed, for the service's command line.
  std::vector<std::string> serveWords;
  // How long to wait for a first reading or a reply.
  std::chrono::milliseconds timeout{5000};
};

}  // namespace pondrix::cli
