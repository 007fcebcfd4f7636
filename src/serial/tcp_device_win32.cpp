// Raw TCP to a network serial device on Winsock: a bounded non-blocking
// connect, no Nagle delay, keep-alive, never-waiting reads. The reader polls
// the socket at the same interval as a COM port.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "serial/tcp_device.h"
#include "serial/wakeup.h"

namespace pondrix {
namespace {

constexpr std::chrono::milliseconds kPollInterval{5};
constexpr int kWriteStallMs = 1000;

// Winsock counts its users; each device holds one use.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  // Only a WSAStartup that succeeded may be matched by a WSACleanup.
  ~WinsockUse() {
    if (ok_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class TcpDevice final : public SerialDevice {
 public:
  TcpDevice(std::unique_ptr<WinsockUse> winsock, SOCKET socket)
      : winsock_(std::move(winsock)), socket_(socket) {}
  // The body runs before the members are destroyed, so the socket is closed while winsock_ still
  // keeps Winsock started.
  ~TcpDevice() override { closesocket(socket_); }
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  bool configure(int) override { return true; }

  // send may take only part of the data: if it accepts 6 of 10 bytes, the next round starts at
  // offset 6 with 4 left. A false return can therefore follow a partial write.
  bool write(const unsigned char* bytes, std::size_t count) override {
    std::size_t sent = 0;
    while (sent < count) {
      const int written =
          send(socket_, reinterpret_cast<const char*>(bytes + sent), static_cast<int>(count - sent), 0);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
        continue;
      }
      const int error = WSAGetLastError();
      // A full send buffer is retried once the socket has room. Each stall gets its own
      // kWriteStallMs, so a slow peer can stretch the whole write beyond that.
      if (written < 0 && error == WSAEWOULDBLOCK && waitWritable()) continue;
      recordError(osError(DeviceErrorKind::Disconnected, error), true);
      return false;
    }
    return true;
  }

  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const int got = recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (got > 0) return static_cast<std::size_t>(got);
    const int error = WSAGetLastError();
    if (got == 0) {
      recordError(libraryError(DeviceErrorKind::Disconnected, "The network device closed the connection."),
                  true);
    } else if (error != WSAEWOULDBLOCK) {
      recordError(osError(DeviceErrorKind::Disconnected, error), true);
    }
    return 0;
  }

  unsigned pendingInput() override {
    u_long count = 0;
    if (ioctlsocket(socket_, FIONREAD, &count) != 0) return 0;
    return static_cast<unsigned>(count);
  }

  void waitForInput(std::chrono::milliseconds limit, Wakeup&) override {
    // Caps the wait at the poll interval: a limit of 2 ms waits 2 ms, while 100 ms or a negative
    // limit waits 5 ms. The wake-up is not watched, so this cap also bounds how long an interrupt
    // goes unnoticed. Callers must expect a return without input.
    const bool shorter = limit.count() >= 0 && limit < kPollInterval;
    WSAPOLLFD entry{socket_, POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, static_cast<INT>((shorter ? limit : kPollInterval).count()));
    if (ready <= 0) return;
    // A connection closed by the peer also polls as readable, so only a peek tells it apart from
    // waiting data.
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || peerClosed()) {
      // An error recorded earlier is kept, since it is closer to the cause.
      if (!failed()) {
        recordError(libraryError(DeviceErrorKind::Disconnected, "The network device closed the connection."),
                    true);
      }
      // A dead socket makes WSAPoll return at once; the rest keeps a caller that loops on this
      // from spinning.
      Sleep(static_cast<DWORD>(kPollInterval.count()));
    }
  }

 private:
  bool peerClosed() {
    char byte = 0;
    // MSG_PEEK leaves the byte queued for the next read. A result of 0 is an orderly close,
    // WSAEWOULDBLOCK an open but empty connection, and other errors count as closed.
    const int got = recv(socket_, &byte, 1, MSG_PEEK);
    if (got > 0) return false;
    return got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
  }

  bool waitWritable() {
    WSAPOLLFD entry{socket_, POLLWRNORM, 0};
    return WSAPoll(&entry, 1, kWriteStallMs) > 0 && (entry.revents & POLLWRNORM) != 0;
  }

  std::unique_ptr<WinsockUse> winsock_;
  const SOCKET socket_;
};

// Returns a connected socket that the caller must close, or INVALID_SOCKET with the reason in
// error. On success error may still hold WSAEWOULDBLOCK and means nothing.
SOCKET connectWithin(const addrinfo& address, std::chrono::milliseconds timeout, int& error) {
  const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return INVALID_SOCKET;
  }
  // The socket stays non-blocking after the connect; read and write depend on that to get
  // WSAEWOULDBLOCK instead of hanging.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return s;
  error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the except set, not the write set; without it a refusal
    // would look like a time-out.
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 2500 ms becomes 2 and 500000.
    timeval wait{static_cast<long>(timeout.count() / 1000),
                 static_cast<long>((timeout.count() % 1000) * 1000)};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    int status = 0;
    int length = sizeof status;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&status), &length);
    if (ready > 0 && FD_ISSET(s, &writable) && status == 0) return s;
    error = ready == 0 ? WSAETIMEDOUT : (status != 0 ? status : WSAECONNREFUSED);
  }
  closesocket(s);
  return INVALID_SOCKET;
}

// The results are ignored because the connection works without either option.
void tuneSocket(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
}

DeviceErrorKind connectFailureKind(int error) {
  switch (error) {
    case WSAETIMEDOUT: return DeviceErrorKind::Timeout;
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return DeviceErrorKind::NotFound;
    case WSAEACCES: return DeviceErrorKind::PermissionDenied;
    default: return DeviceErrorKind::Io;
  }
}

}  // namespace

// On success the device owns both the socket and the Winsock use, and why is left untouched. On
// failure why is set, and the local WinsockUse undoes its startup.
std::unique_ptr<SerialDevice> openTcpDevice(const std::string& host, int port,
                                            std::chrono::milliseconds connectTimeout, DeviceError& why) {
  auto winsock = std::make_unique<WinsockUse>();
  if (!winsock->ok()) {
    why = libraryError(DeviceErrorKind::Io, "The network is not available (WSAStartup failed).");
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    why = osError(DeviceErrorKind::NotFound, WSAGetLastError());
    return nullptr;
  }
  int error = WSAECONNREFUSED;
  SOCKET s = INVALID_SOCKET;
  for (const addrinfo* address = found; address != nullptr && s == INVALID_SOCKET;
       address = address->ai_next) {
    // Each address gets the full time-out, so three silent ones at 2 s take about 6 s. error keeps
    // the failure of the last address tried, and that is the one reported.
    s = connectWithin(*address, connectTimeout, error);
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    why = osError(connectFailureKind(error), error);
    return nullptr;
  }
  tuneSocket(s);
  return std::make_unique<TcpDevice>(std::move(winsock), s);
}

}  // namespace pondrix
