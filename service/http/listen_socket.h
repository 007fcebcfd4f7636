// What a listening socket needs on each system before it binds.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace pondrix::serve {

void prepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace pondrix::serve
