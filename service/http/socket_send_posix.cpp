/*
 * Makes one send on a POSIX socket and sorts the outcome into sent, would block or failed.
 */
#include <sys/socket.h>

#include <cerrno>

#include "service/http/socket_send.h"

namespace pondrix::serve {

SendResult sendNow(NativeSocket socket, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) return {SendResult::Kind::Sent, static_cast<std::size_t>(sent)};
    // A signal came before any byte was taken, so try again.
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {SendResult::Kind::WouldBlock, 0};
    // A return of 0 also lands here, so size must not be 0.
    return {SendResult::Kind::Failed, 0};
  }
}

}  // namespace pondrix::serve
