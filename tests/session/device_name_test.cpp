/*
 * Runs parseDeviceName over a table of names and checks the kind of address it finds, then the
 * path of a serial device or the host and port of a TCP one. The Windows rule is an argument, so
 * both platforms' naming is tested on either.
 */
#include "device/device_name.h"

#include <gmock/gmock.h>

namespace pondrix {
namespace {

using Kind = DeviceAddress::Kind;

TEST(DeviceName, SchemesPortsAndWindowsComNames) {
  const struct {
    const char* name;
    bool windows;
    Kind kind;
    const char* pathOrHost;
    int port;
  } cases[] = {
      {"/dev/ttyUSB0", false, Kind::Serial, "/dev/ttyUSB0", 0},
      {"COM3", true, Kind::Serial, "\\\\.\\COM3", 0},
      {"com12", true, Kind::Serial, "\\\\.\\com12", 0},
      {"\\\\.\\COM12", true, Kind::Serial, "\\\\.\\COM12", 0},
      {"COM3", false, Kind::Serial, "COM3", 0},
      {"COMX", true, Kind::Serial, "COMX", 0},
      {"tcp://10.0.0.7:4001", false, Kind::Tcp, "10.0.0.7", 4001},
      {"tcp://scale-2.local:1", false, Kind::Tcp, "scale-2.local", 1},
      {"tcp://[::1]:65535", false, Kind::Tcp, "::1", 65535},
      {"tcp://host:65536", false, Kind::Malformed, "", 0},
      {"tcp://host:-1", false, Kind::Malformed, "", 0},
      {"tcp://:4001", false, Kind::Malformed, "", 0},
      {"tcp://[::1]4001", false, Kind::Malformed, "", 0},
      {"tcp://a;b:1", false, Kind::Malformed, "", 0},
      {"rfc2217://host:1", false, Kind::UnknownScheme, "", 0},
  };
  for (const auto& c : cases) {
    const DeviceAddress address = parseDeviceName(c.name, c.windows);
    EXPECT_EQ(address.kind, c.kind) << c.name;
    if (c.kind == Kind::Serial) {
      EXPECT_EQ(address.path, c.pathOrHost) << c.name;
    }
    if (c.kind == Kind::Tcp) {
      EXPECT_EQ(address.host, c.pathOrHost) << c.name;
      EXPECT_EQ(address.port, c.port) << c.name;
    }
  }
}

}  // namespace
}  // namespace pondrix
