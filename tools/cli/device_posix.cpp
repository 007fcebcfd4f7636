// Linux: a port number is /dev/ttyS(n-1), as the library maps it; a path
// goes to OpenDevice. The library takes an flock on the device, so a busy
// device shows up as a lock this process cannot get either.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device.h"
#include "common/unique_fd.h"
#include "pondrix.h"

namespace pondrix::cli {
namespace {

std::string devicePath(const Target& target) {
  return target.port ? "/dev/ttyS" + std::to_string(*target.port - 1) : target.device;
}

std::string explainOpenError(const std::string& name, int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "Permission denied on " + name + "; add your user to the dialout group.";
    case EBUSY: return name + " is busy: another program has it open.";
    case ENXIO:
    case ENODEV:
    case EIO: return name + " exists but no serial hardware answers behind it.";
    default: return "Could not open " + name + ": " + std::strerror(error) + ".";
  }
}

}  // namespace

std::string deviceName(const Target& target) {
  return target.port ? devicePath(target) + " (port " + std::to_string(*target.port) + ")" : target.device;
}

int openDevice(const Target& target) {
  if (target.port) return OpenPort(*target.port, target.baud);
  return OpenDevice(target.device.c_str(), target.baud);
}

std::string explainOpenFailure(const Target& target) {
  const std::string path = devicePath(target);
  const std::string name = deviceName(target);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return error == ENOENT ? "No such device: " + name + "." : explainOpenError(name, error);
  }
  UniqueFd device(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (device.get() < 0) return explainOpenError(name, errno);
  if (flock(device.get(), LOCK_EX | LOCK_NB) != 0) return name + " is busy: another program has it open.";
  if (!isatty(device.get())) return name + " is not a serial device.";
  return name + " does not accept " + std::to_string(target.baud) + " baud; use a standard rate such as 9600.";
}

}  // namespace pondrix::cli
