// Raw TCP to a network serial device on Winsock: a bounded non-blocking
// connect, no Nagle delay, keep-alive, never-waiting reads. The reader polls
// the socket at the same interval as a COM port.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock's own headers, which it needs.
#include <mstcpip.h>

#include <string>

#include "device/name_lookup_win32.h"
#include "device/tcp_device.h"
#include "device/wakeup.h"

namespace pondrix {
namespace {

constexpr std::chrono::milliseconds kPollInterval{5};
// How late a stalled write notices a close.
constexpr std::chrono::milliseconds kWriteSlice{10};

// The same keep-alive as on POSIX: probe after 10 s of silence, every 5 s,
// 3 probes (Windows before 10 1709 keeps its own count of 10).
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 5000;
constexpr DWORD kKeepCount = 3;
// Seconds of unacknowledged commands after which the peer is gone.
constexpr DWORD kUnacknowledgedSeconds = 20;
// ws2ipdef.h's values, which this compiler's headers lack.
constexpr int kTcpMaxRetransmitTime = 5;  // TCP_MAXRT
constexpr int kTcpKeepCount = 16;         // TCP_KEEPCNT

// Winsock is started once and never cleaned up: a device closed by the last
// session's teardown may run under the loader lock (FreeLibrary of a host
// that left a session open), where WSACleanup must not be called; the
// process's exit releases Winsock.
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

class TcpDevice final : public SerialDevice {
 public:
  explicit TcpDevice(SOCKET socket) : socket_(socket) {}
  ~TcpDevice() override { closesocket(socket_); }
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  bool configure(int, const Framing&) override { return true; }

  // Whole writes go through SerialPort, which waits outside its lock.
  bool write(const unsigned char* bytes, std::size_t count) override {
    return writeAvailable(bytes, count) == count;
  }

  std::optional<std::size_t> writeAvailable(const unsigned char* bytes, std::size_t count) override {
    const int written = send(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(count), 0);
    if (written >= 0) return static_cast<std::size_t>(written);
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return 0;
    recordError(osError(DeviceErrorKind::Disconnected, error), true);
    return std::nullopt;
  }

  // WSAPoll cannot wait on the wake-up's event beside the socket: look at
  // both in short slices. A wake-up returns true: the caller looks again
  // whether to go on.
  bool waitWritable(std::chrono::milliseconds limit, Wakeup& wake) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (WaitForSingleObject(reinterpret_cast<HANDLE>(wake.native()), 0) == WAIT_OBJECT_0) return true;
      WSAPOLLFD entry{socket_, POLLWRNORM, 0};
      const int ready = WSAPoll(&entry, 1, static_cast<INT>(kWriteSlice.count()));
      if (ready > 0 && (entry.revents & POLLWRNORM) != 0) return true;
      if (ready < 0 || (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)) break;
      if (std::chrono::steady_clock::now() >= end) {
        recordError(
            libraryError(DeviceErrorKind::Disconnected, "The network device stopped taking commands."), true);
        return false;
      }
    }
    recordError(osError(DeviceErrorKind::Disconnected, WSAGetLastError()), true);
    return false;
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

  bool waitForInput(std::chrono::milliseconds limit, Wakeup&) override {
    const bool shorter = limit.count() >= 0 && limit < kPollInterval;
    WSAPOLLFD entry{socket_, POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, static_cast<INT>((shorter ? limit : kPollInterval).count()));
    if (ready <= 0) return false;
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0 && !peerClosed()) return true;
    if (!failed()) {
      recordError(libraryError(DeviceErrorKind::Disconnected, "The network device closed the connection."),
                  true);
    }
    Sleep(static_cast<DWORD>(kPollInterval.count()));
    return false;
  }

 private:
  bool peerClosed() {
    char byte = 0;
    const int got = recv(socket_, &byte, 1, MSG_PEEK);
    if (got > 0) return false;
    return got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
  }

  const SOCKET socket_;
};

enum class Connect { Connected, Failed, Interrupted };

// Until the connect completes, the deadline or a close; a wake-up that is
// not a close is waited through (the event resets itself).
Connect awaitConnect(SOCKET s, OpenDeadline deadline, const OpenInterrupt& interrupt, int& error) {
  const HANDLE connected = WSACreateEvent();
  if (connected == WSA_INVALID_EVENT) {
    error = WSAGetLastError();
    return Connect::Failed;
  }
  WSAEventSelect(s, connected, FD_CONNECT);
  const HANDLE waits[] = {connected, reinterpret_cast<HANDLE>(interrupt.wake.native())};
  Connect result = Connect::Failed;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD woke = left.count() <= 0
                           ? WAIT_TIMEOUT
                           : WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(left.count()));
    if (woke == WAIT_OBJECT_0 + 1 && !interrupt.stopped()) continue;
    if (woke == WAIT_OBJECT_0 + 1) {
      result = Connect::Interrupted;
    } else if (woke != WAIT_OBJECT_0) {
      error = WSAETIMEDOUT;
    } else {
      WSANETWORKEVENTS events{};
      WSAEnumNetworkEvents(s, connected, &events);
      error = events.iErrorCode[FD_CONNECT_BIT];
      result = error == 0 ? Connect::Connected : Connect::Failed;
    }
    break;
  }
  // Back to a plain non-blocking socket for the reads and writes.
  WSAEventSelect(s, nullptr, 0);
  WSACloseEvent(connected);
  return result;
}

Connect connectBy(const ADDRINFOEXW& address, OpenDeadline deadline, const OpenInterrupt& interrupt,
                  SOCKET& s, int& error) {
  s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return Connect::Failed;
  }
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  Connect result = Connect::Connected;
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    error = WSAGetLastError();
    result = error == WSAEWOULDBLOCK ? awaitConnect(s, deadline, interrupt, error) : Connect::Failed;
  }
  if (result != Connect::Connected) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  return result;
}

// Without per-socket values, a converter that loses power leaves the session
// stale for the system's default of two hours before keep-alive notices.
void tuneSocket(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive values{1, kKeepIdleMs, kKeepIntervalMs};
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  // Each is refused by Windows versions that lack it; the rest still holds.
  setsockopt(s, IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&kKeepCount), sizeof kKeepCount);
  setsockopt(s, IPPROTO_TCP, kTcpMaxRetransmitTime, reinterpret_cast<const char*>(&kUnacknowledgedSeconds),
             sizeof kUnacknowledgedSeconds);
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

std::unique_ptr<SerialDevice> openTcpDevice(const std::string& host, int port,
                                            std::chrono::milliseconds connectTimeout,
                                            const OpenInterrupt& interrupt, DeviceError& why) {
  if (!winsockStarted()) {
    why = libraryError(DeviceErrorKind::Io, "The network is not available (WSAStartup failed).");
    return nullptr;
  }
  const OpenDeadline deadline = std::chrono::steady_clock::now() + connectTimeout;
  const AddressList found = lookUpStreamAddresses(host, port, deadline, interrupt, why);
  if (!found) return nullptr;
  int error = WSAECONNREFUSED;
  SOCKET s = INVALID_SOCKET;
  // This compiler's headers declare ai_next with a misspelt struct name.
  for (const ADDRINFOEXW* address = found.get(); address != nullptr && s == INVALID_SOCKET;
       address = reinterpret_cast<const ADDRINFOEXW*>(address->ai_next)) {
    if (connectBy(*address, deadline, interrupt, s, error) == Connect::Interrupted) {
      why = libraryError(DeviceErrorKind::Io, "The session closed while connecting.");
      return nullptr;
    }
  }
  if (s == INVALID_SOCKET) {
    why = osError(connectFailureKind(error), error);
    return nullptr;
  }
  tuneSocket(s);
  return std::make_unique<TcpDevice>(s);
}

}  // namespace pondrix
