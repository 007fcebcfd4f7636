#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "serial/port_lock.h"
#include "serial/serial_device.h"

namespace pondrix {

// The one serial port of the connection. Open, configure, each write and
// each single-byte read run under the port lock, so a command written from a
// caller's thread never lands between the reader's bytes.
class SerialPort {
 public:
  explicit SerialPort(DeviceOpener opener = openSerialDevice);

  bool openPort(int portNumber);
  // A device that opens replaces (and closes) the one held before; a device
  // that fails to open leaves the held one in place, so it is never orphaned.
  bool openDevice(const std::string& name);
  bool configurePort(int baudRate);
  bool writeBytes(const unsigned char* bytes, std::size_t count);
  std::optional<unsigned char> readByte();
  unsigned pendingInput();
  void waitForInput(std::chrono::milliseconds limit);
  void closePort();
  // For process exit, when a killed reader may own the port lock: the lock
  // is never taken or deleted again (a later closePort does nothing), and the
  // device goes with the port, which takes no lock.
  void abandon();
  bool isOpen() const { return open_; }

 private:
  std::shared_ptr<SerialDevice> device();

  DeviceOpener opener_;
  PortLock lock_;
  std::shared_ptr<SerialDevice> device_;
  std::atomic<bool> open_{false};
  bool abandoned_ = false;
};

}  // namespace pondrix
