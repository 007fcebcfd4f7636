// On Windows SO_REUSEADDR would let another program take over the port, so
// the port is claimed exclusively instead.
#include <winsock2.h>

#include "service/http/listen_socket.h"

namespace pondrix::serve {

void prepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor) {
  const BOOL exclusive = TRUE;
  ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
}

}  // namespace pondrix::serve
