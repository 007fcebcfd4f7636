/*
 * Translates the kind of a device failure into a pondrix_error code with one stateless switch.
 */
#include "session/session_errors.h"

#include "pondrix_session.h"

namespace pondrix {

// Not reversible: UnsupportedScheme and UnsupportedCommand both give PONDRIX_ERR_UNSUPPORTED. With
// no default label, a compiler that warns about unhandled enumerators can point out a new kind
// that has no case yet.
int errorCodeOf(DeviceErrorKind kind) {
  switch (kind) {
    case DeviceErrorKind::None: return PONDRIX_OK;
    case DeviceErrorKind::InvalidArgument: return PONDRIX_ERR_INVALID_ARGUMENT;
    case DeviceErrorKind::NotFound: return PONDRIX_ERR_NOT_FOUND;
    case DeviceErrorKind::Busy: return PONDRIX_ERR_BUSY;
    case DeviceErrorKind::PermissionDenied: return PONDRIX_ERR_PERMISSION;
    case DeviceErrorKind::UnsupportedBaud: return PONDRIX_ERR_UNSUPPORTED_BAUD;
    case DeviceErrorKind::Timeout: return PONDRIX_ERR_TIMEOUT;
    case DeviceErrorKind::Disconnected: return PONDRIX_ERR_DISCONNECTED;
    case DeviceErrorKind::Stale: return PONDRIX_ERR_STALE;
    case DeviceErrorKind::Io: return PONDRIX_ERR_IO;
    case DeviceErrorKind::NoMemory: return PONDRIX_ERR_NO_MEMORY;
    case DeviceErrorKind::UnsupportedScheme: return PONDRIX_ERR_UNSUPPORTED;
    case DeviceErrorKind::Superseded: return PONDRIX_ERR_SUPERSEDED;
    case DeviceErrorKind::UnsupportedCommand: return PONDRIX_ERR_UNSUPPORTED;
    case DeviceErrorKind::ScaleRefused: return PONDRIX_ERR_SCALE_REFUSED;
  }
  // Reached only by a value that matches no case; without it the function would run off its end,
  // which is undefined.
  return PONDRIX_ERR_IO;
}

}  // namespace pondrix
