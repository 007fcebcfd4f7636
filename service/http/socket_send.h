// One send that never waits, on a connected socket's native handle, from
// any thread: the event stream's fan-out writes from the scale's reader
// thread while the socket's own strand may be reading it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

namespace pondrix::serve {

using NativeSocket = boost::asio::ip::tcp::socket::native_handle_type;

struct SendResult {
  enum class Kind { Sent, WouldBlock, Failed };
  Kind kind = Kind::Sent;
  std::size_t bytes = 0;  // when Sent: at least one
};

// The socket must be in non-blocking mode (socket.non_blocking(true)).
// Never raises SIGPIPE.
SendResult sendNow(NativeSocket socket, const char* data, std::size_t size);

}  // namespace pondrix::serve
