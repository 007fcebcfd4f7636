// termios backend. Kept to what the rest of the library relies on: an
// exclusive open, raw 8N1 without flow control, RTS on, reads that never wait.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "device/fd_wait_posix.h"
#include "device/serial_device.h"
#include "device/wakeup.h"

namespace pondrix {
namespace {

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

tcflag_t framingFlags(const Framing& framing) {
  tcflag_t flags = framing.dataBits == 7 ? CS7 : CS8;
  if (framing.parity != 'N') flags |= PARENB;
  if (framing.parity == 'O') flags |= PARODD;
  if (framing.stopBits == 2) flags |= CSTOPB;
  return flags;
}

void applyRawMode(termios& settings, speed_t speed, const Framing& framing) {
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings.c_cflag |= framingFlags(framing) | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool isPseudoTerminal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned int device = major(status.st_rdev);
  return device >= 136 && device <= 143;
}

// A pseudo-terminal or a bare UART without modem lines refuses the request;
// that alone is no reason to fail.
bool raiseRts(int fd) {
  int rts = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &rts) == 0) return true;
  const int error = errno;
  return error == ENOTTY || error == EINVAL;
}

std::optional<termios> currentSettings(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return std::nullopt;
  return settings;
}

class PosixSerialDevice final : public SerialDevice {
 public:
  explicit PosixSerialDevice(int fd)
      : fd_(fd), atOpen_(driverCounts()), settingsAtOpen_(currentSettings(fd)) {}
  ~PosixSerialDevice() override {
    if (restoresAtClose() && settingsAtOpen_) tcsetattr(fd_, TCSANOW, &*settingsAtOpen_);
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  bool configure(int baudRate, const Framing& framing) override {
    const bool ok = applySettings(baudRate, framing);
    purge(TCIOFLUSH);
    return ok;
  }

  // With VMIN and VTIME 0 an empty queue reads as 0 bytes, as a hung-up
  // line does; only the wait tells them apart (poll reports the hang-up).
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int error = errno;
    if (error != EAGAIN && error != EINTR) {
      recordError(osError(DeviceErrorKind::Disconnected, error), true);
      purge(TCIFLUSH);
    }
    return 0;
  }

  // Whole writes go through SerialPort, which waits outside its lock.
  bool write(const unsigned char* bytes, std::size_t count) override {
    return writeAvailable(bytes, count) == count;
  }

  std::optional<std::size_t> writeAvailable(const unsigned char* bytes, std::size_t count) override {
    for (;;) {
      const ssize_t written = ::write(fd_, bytes, count);
      if (written >= 0) return static_cast<std::size_t>(written);
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      writeFailed(errno);
      return std::nullopt;
    }
  }

  // A wake-up returns true: the caller looks again whether to go on.
  bool waitWritable(std::chrono::milliseconds limit, Wakeup& wake) override {
    const FdWritable result = pondrix::waitWritable(fd_, limit, wake);
    if (result == FdWritable::Woken) wake.drain();
    if (result == FdWritable::Ready || result == FdWritable::Woken) return true;
    writeFailed(result == FdWritable::TimedOut ? EAGAIN : EIO);
    return false;
  }

  // Counted since the driver loaded: taken at open, reported as the change.
  std::optional<UartErrors> uartErrors() override {
    const std::optional<UartErrors> now = driverCounts();
    if (!now || !atOpen_) return std::nullopt;
    return UartErrors{now->frame - atOpen_->frame, now->overrun - atOpen_->overrun,
                      now->parity - atOpen_->parity, now->breaks - atOpen_->breaks};
  }

  unsigned pendingInput() override {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) {
      recordError(osError(DeviceErrorKind::Disconnected, errno), true);
      return 0;
    }
    return static_cast<unsigned>(count);
  }

  // poll returns at once on a hung-up line; rest then, so a dead adapter
  // costs no more than an idle poll, and mark the device failed.
  bool waitForInput(std::chrono::milliseconds limit, Wakeup& wake) override {
    const FdWait result = waitReadable(fd_, limit, wake);
    if (result != FdWait::HungUp) return result == FdWait::Input;
    if (pendingInput() != 0) return true;
    recordError(libraryError(DeviceErrorKind::Disconnected, "The device hung up."), true);
    restOnDeadLine(limit, wake);
    return false;
  }

 private:
  // Pseudo-terminals and many USB adapters keep no counts: none.
  std::optional<UartErrors> driverCounts() const {
    serial_icounter_struct counts{};
    if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) return std::nullopt;
    return UartErrors{counts.frame, static_cast<std::int64_t>(counts.overrun) + counts.buf_overrun,
                      counts.parity, counts.brk};
  }

  // A hang-up or a removed device is for good; a stall is not.
  void writeFailed(int error) {
    recordError(osError(DeviceErrorKind::Io, error), error == EIO || error == ENXIO);
    purge(TCIFLUSH);
  }

  void purge(int queues) {
    if (purges()) tcflush(fd_, queues);
  }

  bool applySettings(int baudRate, const Framing& framing) {
    const std::optional<speed_t> speed = toTermiosSpeed(baudRate);
    if (!speed) {
      recordError(libraryError(DeviceErrorKind::UnsupportedBaud, "The baud rate is not supported here."),
                  false);
      return false;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) return failConfigure();
    const termios before = settings;
    applyRawMode(settings, *speed, framing);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
      // A pseudo-terminal has no UART: it carries bytes as they are and
      // refuses any framing but 8N1 (a virtual port, the simulator).
      if (errno != EINVAL || framing == Framing{} || !isPseudoTerminal(fd_)) return failConfigure();
      settings = before;
      applyRawMode(settings, *speed, Framing{});
      if (tcsetattr(fd_, TCSANOW, &settings) != 0) return failConfigure();
    }
    return raiseRts(fd_) || failConfigure();
  }

  bool failConfigure() {
    recordError(osError(DeviceErrorKind::Io, errno), false);
    return false;
  }

  const int fd_;
  const std::optional<UartErrors> atOpen_;
  const std::optional<termios> settingsAtOpen_;
};

}  // namespace

// TIOCEXCL keeps other users out but not root, which hosts and CI often are;
// the flock makes a second open fail in this process and in any other.
std::unique_ptr<SerialDevice> openSerialDeviceExplained(const std::string& name, DeviceError& why) {
  if (name.empty()) {
    why = libraryError(DeviceErrorKind::InvalidArgument, "No device name was given.");
    return nullptr;
  }
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = osError(openFailureKind(error), error);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    why = osError(DeviceErrorKind::Busy, error);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  return std::make_unique<PosixSerialDevice>(fd);
}

std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name) {
  DeviceError ignored;
  return openSerialDeviceExplained(name, ignored);
}

// COMn is /dev/ttyS(n-1), the numbering Wine and Cygwin use.
std::string portDeviceName(int portNumber) {
  return "/dev/ttyS" + std::to_string(static_cast<long long>(portNumber) - 1);
}

}  // namespace pondrix
