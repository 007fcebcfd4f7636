// What the command line asked for, checked and typed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "serve_config.h"

namespace pondrix::cli {

enum class CommandKind { Monitor, Zero, ForceZero, Tare, PreTare, Calibrate, ZeroPoint, Settings, Id, Ports, Demo, Serve };

// A scale is reached by port number (OpenPort) or, on Linux, by device path.
struct Target {
  std::optional<int> port;
  std::string device;
  int baud = 9600;
};

struct MonitorOptions {
  bool once = false;
  bool json = false;
  std::optional<std::chrono::milliseconds> duration;
  std::chrono::milliseconds interval{200};
};

struct Invocation {
  CommandKind kind = CommandKind::Monitor;
  Target target;
  MonitorOptions monitor;
  double value = 0;  // pretare, calibrate
  serve::ServeArguments serve;
  // How long to wait for a first reading or a reply.
  std::chrono::milliseconds timeout{5000};
};

}  // namespace pondrix::cli
