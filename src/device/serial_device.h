#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/device_error.h"
#include "protocol/uart_framing.h"

namespace pondrix {

class Wakeup;

struct UartErrors {
  std::int64_t frame = 0;
  std::int64_t overrun = 0;
  std::int64_t parity = 0;
  std::int64_t breaks = 0;
};

// One open serial device: the only seam between the library and the
// platform's serial services. It does no locking of its own I/O; SerialPort
// serializes it.
class SerialDevice {
 public:
  // waitForInput without a limit: block until input, a hang-up or a wake-up.
  static constexpr std::chrono::milliseconds kNoLimit{-1};

  virtual ~SerialDevice() = default;

  // The rate and framing (8N1 unless a scale needs another), no flow
  // control, RTS on, reads that never wait; both directions purged
  // afterwards. False if the platform rejects the rate or a setting
  // (lastError says which).
  virtual bool configure(int baudRate, const Framing& framing) = 0;
  // All bytes, or false (the receive side is then purged).
  virtual bool write(const unsigned char* bytes, std::size_t count) = 0;
  // For a device whose writes can stall (a network peer that stopped
  // reading): what it takes now without waiting, nullopt when it failed.
  // By default the whole write.
  virtual std::optional<std::size_t> writeAvailable(const unsigned char* bytes, std::size_t count) {
    if (!write(bytes, count)) return std::nullopt;
    return count;
  }
  // Until more can be written, wake is signalled or limit passes; false (the
  // error recorded) when the device will take no more.
  virtual bool waitWritable(std::chrono::milliseconds /*limit*/, Wakeup& /*wake*/) { return true; }
  // Up to capacity bytes already waiting; never waits. 0 when none; a failed
  // read purges the receive side and returns 0.
  virtual std::size_t read(unsigned char* buffer, std::size_t capacity) = 0;
  // Bytes waiting in the input queue; 0 on any failure.
  virtual unsigned pendingInput() = 0;
  // Returns when input may be waiting, wake was signalled or limit passed:
  // true when the device said input is waiting, false when it cannot tell
  // or nothing came. Must not spin on a dead line.
  virtual bool waitForInput(std::chrono::milliseconds limit, Wakeup& wake) = 0;

  // The UART's own error counts since this device opened, where the system
  // keeps them (none for a pseudo-terminal or a network device).
  virtual std::optional<UartErrors> uartErrors() { return std::nullopt; }

  // The device failed for good (hang-up, removal, reset): only reopening helps.
  bool failed() const { return failed_; }
  DeviceError lastError() const;

  // For the technician's tools, which look at a port without taking it
  // over; call before the first configure. The line settings the port had
  // at open come back at close; with keepQueues nothing purges its queues,
  // since what waits there belongs to another program that has it open too.
  void leaveAsFound(bool keepQueues) {
    restoreAtClose_ = true;
    purges_ = !keepQueues;
  }

 protected:
  bool restoresAtClose() const { return restoreAtClose_; }
  bool purges() const { return purges_; }

  // Call right after the failing call, with the code it left.
  void recordError(DeviceError error, bool fatal);

 private:
  std::atomic<bool> failed_{false};
  bool restoreAtClose_ = false;
  bool purges_ = true;
  mutable std::mutex errorLock_;
  DeviceError lastError_;
};

using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& name)>;
struct OpenInterrupt;
// As DeviceOpener, saying why when it returns nullptr, and ending early
// (nullptr) when interrupted.
using ExplainingOpener = std::function<std::unique_ptr<SerialDevice>(
    const std::string& name, const OpenInterrupt& interrupt, DeviceError& why)>;

// Platform implementations.
// Exclusive open of a serial device by name; nullptr when missing, busy or refused.
std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name);
std::unique_ptr<SerialDevice> openSerialDeviceExplained(const std::string& name, DeviceError& why);
// The device name of serial port number portNumber.
std::string portDeviceName(int portNumber);

}  // namespace pondrix
