// Raw TCP to a network serial device: a bounded non-blocking connect, no
// Nagle delay so a command leaves at once, keep-alive so a silent dead peer
// is found, and the same never-waiting reads as a serial port.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "device/fd_wait_posix.h"
#include "device/name_lookup_posix.h"
#include "device/tcp_device.h"
#include "device/wakeup.h"

namespace pondrix {
namespace {

constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;
// Commands left unacknowledged this long mean the peer is gone, without
// waiting out the system's retransmissions (some 15 minutes).
constexpr unsigned kUnacknowledgedMs = 20000;

void tuneSocket(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs, sizeof kUnacknowledgedMs);
}

class TcpDevice final : public SerialDevice {
 public:
  explicit TcpDevice(int fd) : fd_(fd) {}
  ~TcpDevice() override { close(fd_); }
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  bool configure(int, const Framing&) override { return true; }

  // Whole writes go through SerialPort, which waits outside its lock.
  bool write(const unsigned char* bytes, std::size_t count) override {
    return writeAvailable(bytes, count) == count;
  }

  std::optional<std::size_t> writeAvailable(const unsigned char* bytes, std::size_t count) override {
    for (;;) {
      const ssize_t written = send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written >= 0) return static_cast<std::size_t>(written);
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      recordError(osError(DeviceErrorKind::Disconnected, errno), true);
      return std::nullopt;
    }
  }

  // A wake-up returns true: the caller looks again whether to go on.
  bool waitWritable(std::chrono::milliseconds limit, Wakeup& wake) override {
    const FdWritable result = pondrix::waitWritable(fd_, limit, wake);
    if (result == FdWritable::Woken) wake.drain();
    if (result == FdWritable::Ready || result == FdWritable::Woken) return true;
    recordError(result == FdWritable::TimedOut ? libraryError(DeviceErrorKind::Disconnected,
                                                              "The network device stopped taking commands.")
                                               : osError(DeviceErrorKind::Disconnected, EPIPE),
                true);
    return false;
  }

  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const ssize_t got = recv(fd_, buffer, capacity, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) {
      recordError(libraryError(DeviceErrorKind::Disconnected, "The network device closed the connection."),
                  true);
    } else if (errno != EAGAIN && errno != EINTR) {
      recordError(osError(DeviceErrorKind::Disconnected, errno), true);
    }
    return 0;
  }

  unsigned pendingInput() override {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<unsigned>(count);
  }

  // A closed connection polls readable with nothing to read: tell it apart
  // by a peek, or the reader would spin on it.
  bool waitForInput(std::chrono::milliseconds limit, Wakeup& wake) override {
    const FdWait result = waitReadable(fd_, limit, wake);
    if (result == FdWait::Woken || result == FdWait::TimedOut) return false;
    if (result == FdWait::Input && !peerClosed()) return true;
    if (!failed())
      recordError(libraryError(DeviceErrorKind::Disconnected, "The network device closed the connection."),
                  true);
    restOnDeadLine(limit, wake);
    return false;
  }

 private:
  bool peerClosed() {
    unsigned char byte = 0;
    const ssize_t got = recv(fd_, &byte, 1, MSG_PEEK);
    if (got > 0) return false;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (got < 0) recordError(osError(DeviceErrorKind::Disconnected, errno), true);
    return true;
  }

  const int fd_;
};

enum class Connect { Connected, Failed, Interrupted };

// Until the connect completes, the deadline or a close; a wake-up that is
// not a close is drained and waited through.
Connect awaitConnect(int fd, OpenDeadline deadline, const OpenInterrupt& interrupt, int& error) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      return Connect::Failed;
    }
    const FdWritable result = waitWritable(fd, left, interrupt.wake);
    if (result == FdWritable::TimedOut) continue;
    if (result == FdWritable::Woken) {
      // A close leaves the wake-up signalled for the reader's own loop; one
      // that comes while another wake-up is drained is seen by its flag.
      if (interrupt.stopped()) return Connect::Interrupted;
      interrupt.wake.drain();
      if (interrupt.stopped()) return Connect::Interrupted;
      continue;
    }
    int status = 0;
    socklen_t length = sizeof status;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0) status = errno;
    error = status;
    return status == 0 ? Connect::Connected : Connect::Failed;
  }
}

// Connects without blocking, so the deadline bounds a host that never answers.
Connect connectBy(const addrinfo& address, OpenDeadline deadline, const OpenInterrupt& interrupt, int& fd,
                  int& error) {
  fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return Connect::Failed;
  }
  Connect result = Connect::Connected;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    result = error == EINPROGRESS ? awaitConnect(fd, deadline, interrupt, error) : Connect::Failed;
  }
  if (result != Connect::Connected) {
    close(fd);
    fd = -1;
  }
  return result;
}

DeviceErrorKind connectFailureKind(int error) {
  switch (error) {
    case ETIMEDOUT: return DeviceErrorKind::Timeout;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH: return DeviceErrorKind::NotFound;
    case EACCES:
    case EPERM: return DeviceErrorKind::PermissionDenied;
    default: return DeviceErrorKind::Io;
  }
}

}  // namespace

std::unique_ptr<SerialDevice> openTcpDevice(const std::string& host, int port,
                                            std::chrono::milliseconds connectTimeout,
                                            const OpenInterrupt& interrupt, DeviceError& why) {
  const OpenDeadline deadline = std::chrono::steady_clock::now() + connectTimeout;
  const AddressList found = lookUpStreamAddresses(host, port, deadline, interrupt, why);
  if (!found) return nullptr;
  int error = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* address = found.get(); address != nullptr && fd < 0; address = address->ai_next) {
    if (connectBy(*address, deadline, interrupt, fd, error) == Connect::Interrupted) {
      why = libraryError(DeviceErrorKind::Io, "The session closed while connecting.");
      return nullptr;
    }
  }
  if (fd < 0) {
    why = osError(connectFailureKind(error), error);
    return nullptr;
  }
  tuneSocket(fd);
  return std::make_unique<TcpDevice>(fd);
}

}  // namespace pondrix
