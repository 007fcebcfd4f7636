// Windows has no eventfd: the wake-up is a loopback UDP socket connected to
// itself, so one select() waits for it and the broker socket together.
// select() rather than WSAPoll, which does not report a refused connect
// on Windows before 10 version 2004.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "service/mqtt/loop_waiter.h"

namespace pondrix::mqtt {
namespace {

[[noreturn]] void fail(const char* step) {
  const int code = WSAGetLastError();
  throw std::runtime_error(std::string("Cannot create the MQTT thread's wake-up (") + step +
                           " failed, error " + std::to_string(code) + ").");
}

SOCKET openWakeSocket() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Cannot start Windows sockets.");
  const SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (wake == INVALID_SOCKET) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long nonBlocking = 1;
  if (bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ioctlsocket(wake, FIONBIO, &nonBlocking) != 0) {
    const int code = WSAGetLastError();
    closesocket(wake);
    WSASetLastError(code);
    fail("bind");
  }
  return wake;
}

}  // namespace

LoopWaiter::LoopWaiter() : wakeSocket_(openWakeSocket()) {}

LoopWaiter::~LoopWaiter() {
  closesocket(static_cast<SOCKET>(wakeSocket_));
  WSACleanup();
}

void LoopWaiter::wake() {
  if (pending_.exchange(true)) return;
  const char one = 1;
  // Non-blocking: a full buffer already holds a wake-up.
  send(static_cast<SOCKET>(wakeSocket_), &one, 1, 0);
}

Readiness LoopWaiter::wait(int socket, bool wantWrite, std::chrono::milliseconds timeout) {
  const auto wake = static_cast<SOCKET>(wakeSocket_);
  const auto broker = static_cast<SOCKET>(socket);
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(wake, &readable);
  if (socket >= 0) {
    FD_SET(broker, &readable);
    if (wantWrite) FD_SET(broker, &writable);
    FD_SET(broker, &failed);  // where a refused connect shows
  }
  const long total = static_cast<long>(timeout.count());
  timeval limit{total / 1000, (total % 1000) * 1000};
  Readiness result;
  if (select(0, &readable, &writable, &failed, &limit) <= 0) return result;
  if (FD_ISSET(wake, &readable)) {
    // Cleared before the drain: a wake-up after it sends again, never lost.
    pending_ = false;
    char drained[16];
    while (recv(wake, drained, sizeof drained, 0) > 0) {
    }
  }
  if (socket >= 0) {
    result.readable = FD_ISSET(broker, &readable) != 0;
    result.writable = FD_ISSET(broker, &writable) != 0;
    result.failed = FD_ISSET(broker, &failed) != 0;
  }
  return result;
}

}  // namespace pondrix::mqtt
