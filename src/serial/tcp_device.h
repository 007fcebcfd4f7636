#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "serial/serial_device.h"

namespace pondrix {

// A network serial device: an Ethernet-to-serial converter in raw TCP server
// mode. The converter owns the line settings, so configure accepts any rate.
// Platform implementations.
std::unique_ptr<SerialDevice> openTcpDevice(const std::string& host, int port,
                                            std::chrono::milliseconds connectTimeout, DeviceError& why);

}  // namespace pondrix
