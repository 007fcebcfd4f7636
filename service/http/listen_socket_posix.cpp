// A restarted service must be able to bind while the old connections sit
// in TIME_WAIT.
#include "service/http/listen_socket.h"

namespace pondrix::serve {

void prepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true));
}

}  // namespace pondrix::serve
