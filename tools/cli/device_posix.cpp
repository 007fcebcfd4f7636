// Linux: port N is /dev/ttyS(N-1), as the library maps it.
#include <cerrno>

#include "cli/device.h"

namespace pondrix::cli {

std::string deviceName(const Target& target) {
  return target.port ? "/dev/ttyS" + std::to_string(*target.port - 1) : target.device;
}

std::string displayName(const Target& target) {
  return target.port ? deviceName(target) + " (port " + std::to_string(*target.port) + ")" : target.device;
}

// The library opens a file that is no terminal and then fails to set its
// line settings.
std::optional<std::string> openFailureHint(int osCode) {
  if (osCode == ENOTTY) return std::string("is not a serial device");
  return std::nullopt;
}

}  // namespace pondrix::cli
