// Windows: only port numbers exist here (the library has no OpenDevice).
// A port held by another program refuses a second exclusive open with
// ERROR_ACCESS_DENIED, which is how a busy port is told from a missing one.
#include <windows.h>

#include "device.h"
#include "pondrix.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

void requirePort(const Target& target) {
  if (!target.port) throw UserError("--device needs Linux; on Windows give the COM port's --port N.", kExitUsage);
}

}  // namespace

std::string deviceName(const Target& target) {
  return target.port ? "COM" + std::to_string(*target.port) : target.device;
}

int openDevice(const Target& target) {
  requirePort(target);
  return OpenPort(*target.port, target.baud);
}

std::string explainOpenFailure(const Target& target) {
  const std::string name = deviceName(target);
  const std::string path = "\\\\.\\" + name;
  Handle port(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  const DWORD error = port.valid() ? ERROR_SUCCESS : GetLastError();
  switch (error) {
    case ERROR_SUCCESS:
      return name + " does not accept " + std::to_string(target.baud) + " baud; use a standard rate such as 9600.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such port: " + name + ".";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return name + " is busy: another program has it open.";
    default: return "Could not open " + name + " (Windows error " + std::to_string(error) + ").";
  }
}

}  // namespace pondrix::cli
