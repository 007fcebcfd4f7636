#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/port_lock.h"
#include "device/serial_device.h"
#include "device/wakeup.h"

namespace pondrix {

// The one serial port of a connection. Open, configure, each write and each
// read run under the port lock, so a command written from a caller's thread
// never lands between the reader's bytes.
class SerialPort {
 public:
  // A write that makes no progress this long means the peer stopped reading.
  static constexpr std::chrono::milliseconds kWriteStall{1000};

  explicit SerialPort(DeviceOpener opener = openSerialDevice);

  // A device that opens replaces (and closes) the one held before; a device
  // that fails to open leaves the held one in place, so it is never orphaned.
  bool openDevice(const std::string& name);
  // As openDevice, for a device opened elsewhere.
  void adopt(std::unique_ptr<SerialDevice> device);
  bool configurePort(int baudRate, const Framing& framing = Framing{});
  // All bytes to the device held now, or false. A write that stalls waits
  // outside the port lock, so reads and close go on meanwhile, and gives up
  // when the device is closed or replaced; one command's bytes at a time.
  bool writeBytes(const unsigned char* bytes, std::size_t count);
  // For the reader's own requests: as many of the bytes as the device takes
  // at once, without waiting for a peer that stopped reading or for a
  // command being written (0 then); nullopt when the write failed.
  std::optional<std::size_t> writeNow(const unsigned char* bytes, std::size_t count);
  // Up to capacity waiting bytes in one read; never waits. device, when
  // given, receives the generation of the device they came from.
  std::size_t read(unsigned char* buffer, std::size_t capacity, std::uint64_t* device = nullptr);
  std::optional<unsigned char> readByte();
  unsigned pendingInput();
  // Until input may be waiting, interruptWait() or limit (kNoLimit: none);
  // true when the device said input is waiting.
  bool waitForInput(std::chrono::milliseconds limit);
  void interruptWait() {
    wake_.signal();
    writeWake_.signal();
  }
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
  std::optional<UartErrors> uartErrors();

 private:
  std::shared_ptr<SerialDevice> device();
  // Part of a write to current, under the port lock; nullopt when it failed
  // or current is no longer the device held.
  std::optional<std::size_t> writeSome(const std::shared_ptr<SerialDevice>& current,
                                       const unsigned char* bytes, std::size_t count);

  DeviceOpener opener_;
  PortLock lock_;
  Wakeup wake_;
  Wakeup writeWake_;       // ends a stalled write: close or a new device
  std::mutex writerLock_;  // one command's bytes at a time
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
