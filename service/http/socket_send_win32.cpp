/*
 * Makes one send on a Windows socket and sorts the outcome into sent, would block or failed.
 */
#include <winsock2.h>

#include <climits>

#include "service/http/socket_send.h"

namespace pondrix::serve {

SendResult sendNow(NativeSocket socket, const char* data, std::size_t size) {
  // send takes an int length; a larger size is cut, and bytes tells the caller where to go on.
  const int asked = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  const int sent = ::send(socket, data, asked, 0);
  if (sent > 0) return {SendResult::Kind::Sent, static_cast<std::size_t>(sent)};
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return {SendResult::Kind::WouldBlock, 0};
  return {SendResult::Kind::Failed, 0};
}

}  // namespace pondrix::serve
