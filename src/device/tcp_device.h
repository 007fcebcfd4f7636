#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "device/open_interrupt.h"
#include "device/serial_device.h"

namespace pondrix {

// A network serial device: an Ethernet-to-serial converter in raw TCP server
// mode. The converter owns the line settings, so configure accepts any rate.
// Platform implementations.
// connectTimeout bounds the name lookup and the connects together.
std::unique_ptr<SerialDevice> openTcpDevice(const std::string& host, int port,
                                            std::chrono::milliseconds connectTimeout,
                                            const OpenInterrupt& interrupt, DeviceError& why);

}  // namespace pondrix
