// The HTTP side of pondrix serve, on Boost.Beast: accepts connections,
// reads requests within bounds, answers them through the Api, runs the
// long operations (stable reads, event streams, replies from the scale)
// without holding an I/O thread, and fans each scale event out to its
// stream clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "service/http/access_policy.h"
#include "service/http/http_routes.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

struct ServerCore;

struct ServerLimits {
  std::size_t maxBodyBytes = 4096;
  std::size_t maxHeaderBytes = 8192;
  std::size_t maxStreams = 64;            // event stream clients, all scales together
  std::size_t maxWaits = 128;             // stable and confirmation waits held, all clients together
  std::size_t maxWaitsPerAddress = 32;    // of them, from one client address
  std::size_t maxConnections = 512;       // beyond them the oldest idle one, or the new one, is closed
  std::size_t maxIdlePerAddress = 64;     // connections waiting for a request, from one address
  std::size_t reservedConnections = 128;  // kept for connections that have sent a request
  std::chrono::milliseconds firstLineTimeout{2000};  // a new connection's request line must come by then
  std::size_t maxBlocking = 32;                      // replies from the scale being waited for
  std::chrono::seconds requestTimeout{10};           // for a whole request, and for an idle connection
  std::chrono::seconds writeTimeout{10};             // a client that takes no data for this long is dropped
  std::chrono::seconds heartbeat{15};                // a comment on a quiet stream
  std::size_t streamBacklog = 1024;                  // events queued for a slow client before it is dropped
  std::size_t eventHistory = 8192;                   // recent events kept for a client that resumes
  int ioThreads = 2;
};

class HttpServer {
 public:
  // Listens on host:port (port 0: any free one) and starts serving.
  // Throws ConfigError when the address cannot be used.
  HttpServer(ScaleHub& hub, AccessPolicy policy, const std::string& host, std::uint16_t port,
             ServerLimits limits);
  // Stops accepting, ends every connection and joins its threads.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  ServerCounters counters() const;

 private:
  std::unique_ptr<ServerCore> impl_;
};

}  // namespace pondrix::serve
