#pragma once

#include <optional>
#include <string>

namespace pondrix {

// How a session's device name is to be opened.
struct DeviceAddress {
  enum class Kind { Serial, Tcp, UnknownScheme, Malformed };
  Kind kind = Kind::Serial;
  std::string path;  // Serial: the name to open
  std::string host;  // Tcp
  int port = 0;      // Tcp: 1..65535
};

// "tcp://host:port" (host may be "[v6]"), any other "scheme://" is unknown;
// everything else is a serial device name. On Windows, "COMn" becomes
// "\\.\COMn" so that ports above 9 open too.
DeviceAddress parseDeviceName(const std::string& name, bool windowsNames);

}  // namespace pondrix
