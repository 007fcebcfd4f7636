#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pondrix {

// One open serial device: the only seam between the library and the
// platform's serial services. It does no locking; SerialPort serializes it.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // 8 data bits, no parity, 1 stop bit, no flow control, RTS on, reads that
  // never wait; both directions purged afterwards. False if the platform
  // rejects the rate or a setting.
  virtual bool configure(int baudRate) = 0;
  // All bytes, or false (the receive side is then purged).
  virtual bool write(const unsigned char* bytes, std::size_t count) = 0;
  // One byte already waiting, or nothing; a failed read purges the receive side.
  virtual std::optional<unsigned char> readByte() = 0;
  // Bytes waiting in the input queue; 0 on any failure.
  virtual unsigned pendingInput() = 0;
  // Waits up to limit for input while idle; must not spin if the line is dead.
  virtual void waitForInput(std::chrono::milliseconds limit) = 0;
};

using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& name)>;

// Platform implementations.
// Exclusive open of a device by name; nullptr when missing, busy or refused.
std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name);
// The device name of serial port number portNumber.
std::string portDeviceName(int portNumber);

}  // namespace pondrix
