/*
 * Brings the service up on one address and leaves the rest to the shared ServerCore. The
 * constructor binds the listening socket, routes hub events into the stream registry, queues the
 * first accept and then starts the io threads. A bad address or a failed open, bind or listen ends
 * in a ConfigError before those threads exist.
 */
#include "service/http/http_server.h"

#include "service/config/serve_config.h"
#include "service/http/listen_socket.h"
#include "service/http/server_state.h"

namespace pondrix::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpServer::HttpServer(ScaleHub& hub, AccessPolicy policy, const std::string& host, std::uint16_t port,
                       ServerLimits limits)
    : impl_(std::make_unique<ServerCore>(hub, std::move(policy), limits)) {
  boost::system::error_code error;
  // Parses numeric addresses only and looks up no names, so "localhost" ends in the ConfigError
  // too.
  const net::ip::address address = net::ip::make_address(host, error);
  if (error)
    throw ConfigError("'" + host + "' is not an IP address to listen on; give e.g. 127.0.0.1 or 0.0.0.0.");
  const tcp::endpoint endpoint(address, port);
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  if (!error) prepareListenSocket(acceptor);
  // Each step runs only if the ones before it worked, so error still holds the first failure.
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    throw ConfigError("Cannot listen on " + host + ":" + std::to_string(port) + " (" + error.message() +
                      "); is another service using the port? Choose one with --listen.");
  }
  impl_->subscription =
      hub.subscribe("", [impl = impl_.get()](const std::string& scale, const ScaleEvent& event) {
        impl->registry.onEvent(scale, event);
      });
  // Queued before the threads start: run() returns at once on an io_context without work.
  impl_->accept();
  for (int i = 0; i < limits.ioThreads; ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->run(); });
}

HttpServer::~HttpServer() { impl_->stop(); }

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

ServerCounters HttpServer::counters() const { return impl_->counters(); }

}  // namespace pondrix::serve
