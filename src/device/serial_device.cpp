/*
 * Records a device's latest error under a mutex.
 */
#include "device/serial_device.h"

namespace pondrix {

DeviceError SerialDevice::lastError() const {
  std::lock_guard<std::mutex> lock(errorLock_);
  return lastError_;
}

void SerialDevice::recordError(DeviceError error, bool fatal) {
  {
    std::lock_guard<std::mutex> lock(errorLock_);
    lastError_ = std::move(error);
  }
  // Set last, so whoever sees failed() true finds an error already recorded.
  if (fatal) failed_ = true;
}

}  // namespace pondrix
