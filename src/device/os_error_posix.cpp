#include <cerrno>
#include <cstring>

#include "device/device_error.h"

namespace pondrix {

DeviceError osError(DeviceErrorKind kind, int osCode) {
  char text[256] = {};
  // The GNU strerror_r may return a static text instead of filling ours.
  const char* message = strerror_r(osCode, text, sizeof text);
  return DeviceError{kind, osCode, message != nullptr ? message : text};
}

DeviceErrorKind openFailureKind(int osCode) {
  switch (osCode) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return DeviceErrorKind::NotFound;
    case EBUSY:
    case EWOULDBLOCK: return DeviceErrorKind::Busy;
    case EACCES:
    case EPERM:
    case EROFS: return DeviceErrorKind::PermissionDenied;
    case ENOMEM: return DeviceErrorKind::NoMemory;
    default: return DeviceErrorKind::Io;
  }
}

int lastOsError() { return errno; }

}  // namespace pondrix
