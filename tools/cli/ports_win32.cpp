// Windows: a COM port exists when its DOS device name resolves; the name it
// resolves to (\Device\Serial0, a USB driver's device) says what it is.
#include <windows.h>

#include "ports.h"

namespace pondrix::cli {
namespace {

constexpr int kHighestPort = 256;

}  // namespace

std::vector<PortEntry> listPorts() {
  std::vector<PortEntry> ports;
  for (int number = 1; number <= kHighestPort; ++number) {
    const std::string name = "COM" + std::to_string(number);
    char target[512] = {};
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
    ports.push_back({name, "--port " + std::to_string(number) + "  " + target});
  }
  return ports;
}

}  // namespace pondrix::cli
