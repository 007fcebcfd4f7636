// termios backend. Kept to what the rest of the library relies on: an
// exclusive open, raw 8N1 without flow control, RTS on, reads that never wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "serial/serial_device.h"

namespace pondrix {
namespace {

constexpr int kWriteStallMs = 1000;

std::optional<speed_t> toTermiosSpeed(int baudRate) {
  switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
#ifdef B460800
    case 460800: return B460800;
    case 921600: return B921600;
#endif
    default: return std::nullopt;
  }
}

void applyRawMode(termios& settings, speed_t speed) {
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
}

// A pseudo-terminal or a bare UART without modem lines refuses the request;
// that alone is no reason to fail.
bool raiseRts(int fd) {
  int rts = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &rts) == 0) return true;
  const int error = errno;
  return error == ENOTTY || error == EINVAL;
}

bool waitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return poll(&entry, 1, kWriteStallMs) > 0 && (entry.revents & POLLOUT) != 0;
}

class PosixSerialDevice final : public SerialDevice {
 public:
  explicit PosixSerialDevice(int fd) : fd_(fd) {}
  ~PosixSerialDevice() override {
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  bool configure(int baudRate) override {
    const bool ok = applySettings(baudRate);
    tcflush(fd_, TCIOFLUSH);
    return ok;
  }

  bool write(const unsigned char* bytes, std::size_t count) override {
    std::size_t sent = 0;
    while (sent < count) {
      const ssize_t written = ::write(fd_, bytes + sent, count - sent);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (!(written < 0 && errno == EAGAIN && waitWritable(fd_))) {
        tcflush(fd_, TCIFLUSH);
        return false;
      }
    }
    return true;
  }

  std::optional<unsigned char> readByte() override {
    unsigned char byte = 0;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno != EAGAIN && errno != EINTR) tcflush(fd_, TCIFLUSH);
    return std::nullopt;
  }

  unsigned pendingInput() override {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<unsigned>(count);
  }

  // poll returns at once on a hung-up line; sleep then, so a dead adapter
  // costs no more than an idle one.
  void waitForInput(std::chrono::milliseconds limit) override {
    pollfd entry{fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(limit.count()));
    if (ready != 0 && pendingInput() == 0) std::this_thread::sleep_for(limit);
  }

 private:
  bool applySettings(int baudRate) {
    const std::optional<speed_t> speed = toTermiosSpeed(baudRate);
    termios settings{};
    if (!speed || tcgetattr(fd_, &settings) != 0) return false;
    applyRawMode(settings, *speed);
    return tcsetattr(fd_, TCSANOW, &settings) == 0 && raiseRts(fd_);
  }

  const int fd_;
};

}  // namespace

// TIOCEXCL keeps other users out but not root, which hosts and CI often are;
// the flock makes a second open fail in this process and in any other.
std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name) {
  if (name.empty()) return nullptr;
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  return std::make_unique<PosixSerialDevice>(fd);
}

// COMn is /dev/ttyS(n-1), the numbering Wine and Cygwin use.
std::string portDeviceName(int portNumber) {
  return "/dev/ttyS" + std::to_string(static_cast<long long>(portNumber) - 1);
}

}  // namespace pondrix
