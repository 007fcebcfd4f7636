// Windows: port N is COMN; the library adds the \\.\ prefix itself.
#include <windows.h>

#include "cli/device.h"

namespace pondrix::cli {

std::string deviceName(const Target& target) {
  return target.port ? "COM" + std::to_string(*target.port) : target.device;
}

std::string displayName(const Target& target) { return deviceName(target); }

// A file or a pipe opened by name is no serial port: its line settings fail.
std::optional<std::string> openFailureHint(int osCode) {
  if (osCode == ERROR_INVALID_FUNCTION || osCode == ERROR_NOT_SUPPORTED) {
    return std::string("is not a serial port");
  }
  return std::nullopt;
}

}  // namespace pondrix::cli
