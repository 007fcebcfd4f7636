#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/port_lock.h"
#include "serial/serial_device.h"
#include "serial/wakeup.h"

namespace pondrix {

// The one serial port of a connection. Open, configure, each write and each
// read run under the port lock, so a command written from a caller's thread
// never lands between the reader's bytes.
class SerialPort {
 public:
  explicit SerialPort(DeviceOpener opener = openSerialDevice);

  // A device that opens replaces (and closes) the one held before; a device
  // that fails to open leaves the held one in place, so it is never orphaned.
  bool openDevice(const std::string& name);
  // As openDevice, for a device opened elsewhere.
  void adopt(std::unique_ptr<SerialDevice> device);
  bool configurePort(int baudRate);
  bool writeBytes(const unsigned char* bytes, std::size_t count);
  // Up to capacity waiting bytes in one read; never waits. device, when
  // given, receives the generation of the device they came from.
  std::size_t read(unsigned char* buffer, std::size_t capacity, std::uint64_t* device = nullptr);
  std::optional<unsigned char> readByte();
  unsigned pendingInput();
  // Until input may be waiting, interruptWait() or limit (kNoLimit: none).
  void waitForInput(std::chrono::milliseconds limit);
  void interruptWait() { wake_.signal(); }
  // What interruptWait signals, for an open that waits on the network.
  Wakeup& wakeup() { return wake_; }
  void closePort();
  // For process exit, when a killed reader may own the port lock: the lock
  // is never taken or deleted again (a later closePort does nothing), and the
  // device goes with the port, which takes no lock.
  void abandon();
  bool isOpen() const { return open_; }
  // The held device failed for good; only reopening helps.
  bool deviceFailed();
  DeviceError lastError();

 private:
  std::shared_ptr<SerialDevice> device();

  DeviceOpener opener_;
  PortLock lock_;
  Wakeup wake_;
  std::shared_ptr<SerialDevice> device_;
  // device_ != nullptr, readable without the lock, so the reader's and the
  // commands' checks never wait behind a write.
  std::atomic<bool> open_{false};
  bool abandoned_ = false;
  // Counts devices adopted and closed, so bytes can be told apart by the
  // device that sent them. Guarded by lock_.
  std::uint64_t generation_ = 0;
};

}  // namespace pondrix
