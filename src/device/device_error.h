#pragma once

#include <string>

namespace pondrix {

// Why a device could not be opened or stopped working. Sessions report it
// to the host; the compatibility functions only log that something failed.
enum class DeviceErrorKind {
  None,
  InvalidArgument,
  NotFound,
  Busy,
  PermissionDenied,
  UnsupportedBaud,
  Timeout,
  Disconnected,
  Stale,  // the device is there, the scale silent
  Io,
  NoMemory,
  UnsupportedScheme,
  Superseded,          // a later command went out before this one's effect showed
  UnsupportedCommand,  // the scale's protocol has no such command
  ScaleRefused,        // the scale answered that it will not do the command
};

struct DeviceError {
  DeviceErrorKind kind = DeviceErrorKind::None;
  int osCode = 0;         // errno, GetLastError() or a socket error; 0 when none
  std::string osMessage;  // the system's text for osCode, or the library's own

  explicit operator bool() const { return kind != DeviceErrorKind::None; }
};

// Platform implementations. Each captures nothing itself: pass the code read
// right after the failing call.
DeviceError osError(DeviceErrorKind kind, int osCode);
// The kind an open failure with this code means (missing, busy, refused, ...).
DeviceErrorKind openFailureKind(int osCode);
// The calling thread's last error code (errno or GetLastError()).
int lastOsError();

inline DeviceError libraryError(DeviceErrorKind kind, std::string message) {
  return DeviceError{kind, 0, std::move(message)};
}

}  // namespace pondrix
