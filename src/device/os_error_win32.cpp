#include <windows.h>

#include <string>

#include "device/device_error.h"

namespace pondrix {

DeviceError osError(DeviceErrorKind kind, int osCode) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(osCode), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(osCode);
  return DeviceError{kind, osCode, message};
}

DeviceErrorKind openFailureKind(int osCode) {
  switch (osCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return DeviceErrorKind::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return DeviceErrorKind::Busy;
    case ERROR_ACCESS_DENIED: return DeviceErrorKind::PermissionDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return DeviceErrorKind::NoMemory;
    default: return DeviceErrorKind::Io;
  }
}

int lastOsError() { return static_cast<int>(GetLastError()); }

}  // namespace pondrix
