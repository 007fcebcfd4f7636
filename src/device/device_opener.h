#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "device/open_interrupt.h"
#include "device/serial_device.h"

namespace pondrix {

// Opens any device name a session accepts: a serial device or tcp://.
std::unique_ptr<SerialDevice> openAnyDevice(const std::string& name, std::chrono::milliseconds connectTimeout,
                                            const OpenInterrupt& interrupt, DeviceError& why);

}  // namespace pondrix
