#include "device/device_opener.h"

#include "device/device_name.h"
#include "device/tcp_device.h"

namespace pondrix {
namespace {

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

}  // namespace

std::unique_ptr<SerialDevice> openAnyDevice(const std::string& name, std::chrono::milliseconds connectTimeout,
                                            const OpenInterrupt& interrupt, DeviceError& why) {
  const DeviceAddress address = parseDeviceName(name, kWindowsNames);
  switch (address.kind) {
    case DeviceAddress::Kind::Tcp:
      return openTcpDevice(address.host, address.port, connectTimeout, interrupt, why);
    case DeviceAddress::Kind::UnknownScheme:
      why = libraryError(DeviceErrorKind::UnsupportedScheme,
                         "Unknown device scheme; use a serial device name or tcp://host:port.");
      return nullptr;
    case DeviceAddress::Kind::Malformed:
      why = libraryError(DeviceErrorKind::InvalidArgument, "Malformed address; write it as tcp://host:port.");
      return nullptr;
    case DeviceAddress::Kind::Serial: break;
  }
  return openSerialDeviceExplained(address.path, why);
}

}  // namespace pondrix
