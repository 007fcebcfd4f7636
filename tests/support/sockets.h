// The few socket calls the TCP fixtures need, the same on Winsock and BSD
// sockets; the platform difference stays in this header.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pondrix::test {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline void closeSocket(SocketHandle s) { closesocket(s); }
inline int pollSockets(WSAPOLLFD* entries, unsigned long count, int timeoutMs) {
  return WSAPoll(entries, count, timeoutMs);
}
using PollEntry = WSAPOLLFD;
// Winsock has neither: a send there may wait, and raises no signal.
inline constexpr int kSendNoWait = 0;
inline void startSockets() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
inline void closeSocket(SocketHandle s) { close(s); }
inline int pollSockets(pollfd* entries, nfds_t count, int timeoutMs) {
  return poll(entries, count, timeoutMs);
}
using PollEntry = pollfd;
// A send that takes what fits, and a peer that is gone is an error, not SIGPIPE.
inline constexpr int kSendNoWait = MSG_DONTWAIT | MSG_NOSIGNAL;
inline void startSockets() {}
#endif

}  // namespace pondrix::test
