/*
 * Shares one SerialDevice between readers and writers while it may be replaced or closed under
 * them. lock_ guards the device pointer and its generation; it is held for a single read or write
 * step and released before waiting for input or output. The waits use a shared copy of the
 * pointer, and adopt and closePort signal both wake-ups after the swap so that blocked threads
 * look again. A writer takes writerLock_ first, then lock_.
 */
#include "device/serial_port.h"

#include <algorithm>
#include <mutex>

#include "device/test_hooks.h"

namespace pondrix {

SerialPort::SerialPort(DeviceOpener opener) : opener_(std::move(opener)) {}

bool SerialPort::openDevice(const std::string& name) {
  std::unique_ptr<SerialDevice> opened;
  {
    std::lock_guard<PortLock> lock(lock_);
    opened = opener_(name);
    if (!opened) return false;
  }
  // adopt takes lock_ itself, and one thread must not lock a std::mutex twice, so the block above
  // ends first.
  adopt(std::move(opened));
  return true;
}

// A reader blocked on the previous device must look at the new one.
void SerialPort::adopt(std::unique_ptr<SerialDevice> device) {
  // Outlives the block, so if this is the last reference the old device closes after lock_ is
  // released.
  std::shared_ptr<SerialDevice> replaced;
  {
    std::lock_guard<PortLock> lock(lock_);
    replaced = std::move(device_);
    device_ = std::move(device);
    ++generation_;
    open_ = device_ != nullptr;
  }
  wake_.signal();
  writeWake_.signal();
}

bool SerialPort::configurePort(int baudRate, const Framing& framing) {
  std::lock_guard<PortLock> lock(lock_);
  return device_ && device_->configure(baudRate, framing);
}

bool SerialPort::writeBytes(const unsigned char* bytes, std::size_t count) {
  if (!open_) return false;
  std::lock_guard<std::mutex> oneCommand(writerLock_);
  const std::shared_ptr<SerialDevice> current = device();
  if (!current) return false;
  // One deadline covers the whole command; partial progress does not extend it.
  const auto giveUpAt = std::chrono::steady_clock::now() + kWriteStall;
  std::size_t sent = 0;
  for (;;) {
    const std::optional<std::size_t> wrote = writeSome(current, bytes + sent, count - sent);
    if (!wrote) return false;
    sent += *wrote;
    if (sent == count) return true;
    // Rounding up turns 0.4 ms left into 1, not 0. A deadline 1 ms past gives -1, the value of
    // kNoLimit, which max below raises to 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    if (!current->waitWritable(std::max(left, std::chrono::milliseconds(0)), writeWake_)) return false;
  }
}

std::optional<std::size_t> SerialPort::writeNow(const unsigned char* bytes, std::size_t count) {
  if (!open_) return std::nullopt;
  std::unique_lock<std::mutex> oneCommand(writerLock_, std::try_to_lock);
  // 0 says another command holds the line and nothing was taken; nullopt means failure.
  if (!oneCommand.owns_lock()) return 0;
  const std::shared_ptr<SerialDevice> current = device();
  if (!current) return std::nullopt;
  return writeSome(current, bytes, count);
}

std::optional<std::size_t> SerialPort::writeSome(const std::shared_ptr<SerialDevice>& current,
                                                 const unsigned char* bytes, std::size_t count) {
  std::lock_guard<PortLock> lock(lock_);
  // A close or reopen during a writer's wait changes device_, so the rest of its command never
  // reaches a different device.
  if (device_ != current || abandoned_) return std::nullopt;
  return current->writeAvailable(bytes, count);
}

std::size_t SerialPort::read(unsigned char* buffer, std::size_t capacity, std::uint64_t* device) {
  std::lock_guard<PortLock> lock(lock_);
  hook::reach(hook::Point::kReadingUnderPortLock);
  // Taken under the same lock as the read, so the number matches the device the bytes came from.
  if (device != nullptr) *device = generation_;
  return device_ ? device_->read(buffer, capacity) : 0;
}

std::optional<unsigned char> SerialPort::readByte() {
  unsigned char byte = 0;
  if (read(&byte, 1) != 1) return std::nullopt;
  return byte;
}

// The queue is queried outside the port lock, so polling never delays a
// command; the shared copy keeps the device alive meanwhile.
unsigned SerialPort::pendingInput() {
  const std::shared_ptr<SerialDevice> current = device();
  return current ? current->pendingInput() : 0;
}

bool SerialPort::waitForInput(std::chrono::milliseconds limit) {
  const std::shared_ptr<SerialDevice> current = device();
  if (current) return current->waitForInput(limit, wake_);
  wake_.sleep(limit);
  return false;
}

// The device is destroyed after the lock is released: its close may wait for
// the driver, and a command must not wait behind that.
void SerialPort::closePort() {
  if (abandoned_) return;
  std::shared_ptr<SerialDevice> closing;
  {
    std::lock_guard<PortLock> lock(lock_);
    closing = std::move(device_);
    open_ = false;
    ++generation_;
  }
  wake_.signal();
  writeWake_.signal();
}

std::optional<UartErrors> SerialPort::uartErrors() {
  const std::shared_ptr<SerialDevice> current = device();
  return current ? current->uartErrors() : std::nullopt;
}

bool SerialPort::deviceFailed() {
  const std::shared_ptr<SerialDevice> current = device();
  return current && current->failed();
}

DeviceError SerialPort::lastError() {
  const std::shared_ptr<SerialDevice> current = device();
  return current ? current->lastError() : DeviceError{};
}

// Takes no lock, since a killed thread may own it. Clearing open_ makes later writes return before
// they reach one, and closePort returns early too.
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
