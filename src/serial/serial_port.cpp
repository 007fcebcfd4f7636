/*
 * Holds the current device and serializes its use between threads. Opening, configuring, reading
 * and writing run under the port lock, while waits and queue queries work on a shared copy of the
 * pointer taken by device(). A device replaced or closed during such a wait is therefore destroyed
 * only when the last copy goes.
 */
#include "serial/serial_port.h"

#include <mutex>
#include <thread>

#include "serial/test_hooks.h"

namespace pondrix {

SerialPort::SerialPort(DeviceOpener opener) : opener_(std::move(opener)) {}

bool SerialPort::openPort(int portNumber) { return openDevice(portDeviceName(portNumber)); }

bool SerialPort::openDevice(const std::string& name) {
  std::lock_guard<PortLock> lock(lock_);
  std::unique_ptr<SerialDevice> opened = opener_(name);
  if (!opened) return false;
  device_ = std::move(opened);
  open_ = true;
  return true;
}

bool SerialPort::configurePort(int baudRate) {
  std::lock_guard<PortLock> lock(lock_);
  return device_ && device_->configure(baudRate);
}

bool SerialPort::writeBytes(const unsigned char* bytes, std::size_t count) {
  if (!open_) return false;
  std::lock_guard<PortLock> lock(lock_);
  // open_ was read without the lock, so a closePort may have come in between; device_ has to be
  // checked again here.
  return device_ && device_->write(bytes, count);
}

std::optional<unsigned char> SerialPort::readByte() {
  std::lock_guard<PortLock> lock(lock_);
  hook::reach(hook::Point::kReadingUnderPortLock);
  if (!device_) return std::nullopt;
  return device_->readByte();
}

// The queue is queried outside the port lock, so polling never delays a
// command; the shared copy keeps the device alive meanwhile.
unsigned SerialPort::pendingInput() {
  const std::shared_ptr<SerialDevice> current = device();
  return current ? current->pendingInput() : 0;
}

void SerialPort::waitForInput(std::chrono::milliseconds limit) {
  const std::shared_ptr<SerialDevice> current = device();
  if (current) {
    current->waitForInput(limit);
  } else {
    std::this_thread::sleep_for(limit);
  }
}

void SerialPort::closePort() {
  if (abandoned_) return;
  // Declared outside the locked block so that, if this is the last reference, the device is
  // destroyed after the lock is released.
  std::shared_ptr<SerialDevice> closing;
  {
    std::lock_guard<PortLock> lock(lock_);
    closing = std::move(device_);
    open_ = false;
  }
}

void SerialPort::abandon() {
  abandoned_ = true;
  open_ = false;
  lock_.abandon();
}

std::shared_ptr<SerialDevice> SerialPort::device() {
  std::lock_guard<PortLock> lock(lock_);
  return device_;
}

}  // namespace pondrix
