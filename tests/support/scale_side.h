// The far end of a serial line, playing the scale in tests: on Linux the
// master of a pseudo-terminal, under Wine a COM port joined to the library's
// COM port by a socat pty pair that the test runner sets up.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace pondrix::test {

class ScaleSide {
 public:
  virtual ~ScaleSide() = default;

  // How the library reaches the other end: a device path for
  // SerialPort::openDevice / OpenDevice, and (Windows) a port number for
  // OpenPort, -1 where the line has no port number.
  virtual std::string libraryDevice() const = 0;
  virtual int libraryPortNumber() const = 0;

  // Bytes to the library, sent whole.
  virtual void send(std::string_view bytes) = 0;
  // Bytes from the library: returns as soon as `count` bytes have arrived,
  // or what arrived by the deadline.
  virtual std::string receive(std::size_t count, std::chrono::milliseconds deadline) = 0;
  // Everything that arrives until the line has been quiet for `quiet`.
  virtual std::string drain(std::chrono::milliseconds quiet) = 0;
};

// A fresh line; which COM pair under Wine is chosen by `slot` (0 or 1).
std::unique_ptr<ScaleSide> openScaleSide(int slot = 0);

}  // namespace pondrix::test
