// What the listener and every connection of the HTTP server share: the
// hub, the routes, the limits and counters, the stream registry, the
// connection gate, and the io threads that run it all.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "service/http/connection_gate.h"
#include "service/http/hold_gate.h"
#include "service/http/http_routes.h"
#include "service/http/http_server.h"
#include "service/http/stream_registry.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

struct ServerCore;

// A connection as the gate sees it: one it may ask to close.
class GateMember {
 public:
  virtual ~GateMember() = default;
  virtual void evict() = 0;
};

// A connection's place in the gate and in the count, given up when the
// ticket goes; a connection that becomes a stream hands it on.
class GateTicket {
 public:
  GateTicket(ServerCore& server, ConnectionGate::Id id) : server_(&server), id_(id) {}
  GateTicket(GateTicket&& other) noexcept : server_(std::exchange(other.server_, nullptr)), id_(other.id_) {}
  GateTicket& operator=(GateTicket&&) = delete;
  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;
  ~GateTicket();
  ConnectionGate::Id id() const { return id_; }
  // The gate asks this one to close from now on.
  void rejoin(const std::weak_ptr<GateMember>& member) const;

 private:
  ServerCore* server_;
  ConnectionGate::Id id_;
};

struct ServerCore {
  using Tcp = boost::asio::ip::tcp;

  ServerCore(ScaleHub& scaleHub, AccessPolicy policy, ServerLimits serverLimits)
      : hub(scaleHub),
        api(scaleHub, std::move(policy), [this] { return counters(); }),
        limits(serverLimits),
        holds(holdLimits(serverLimits)),
        gate({serverLimits.maxConnections, serverLimits.maxIdlePerAddress,
              serverLimits.reservedConnections}) {}

  // Held connections never take the slots the gate reserves for requests.
  static HoldGate::Limits holdLimits(const ServerLimits& limits);

  ServerCounters counters() const;
  // One io thread: a handler that throws is logged and the loop goes on.
  void run();
  void accept();
  void stop();
  // The gate's view of a connection; see connection_gate.h.
  void admit(Tcp::socket socket);
  void markBusy(ConnectionGate::Id id);
  void markIdle(ConnectionGate::Id id);
  void leave(ConnectionGate::Id id);

  ScaleHub& hub;
  Api api;
  const ServerLimits limits;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> blocking{0};
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> refused{0};

  StreamRegistry registry{limits.eventHistory, newRunId()};
  HoldGate holds;

  std::mutex gateMutex;
  ConnectionGate gate;
  std::map<ConnectionGate::Id, std::weak_ptr<GateMember>> members;

  // Declared last so that they go first: no handler outlives the registry.
  boost::asio::io_context ioc;
  Tcp::acceptor acceptor{ioc};
  boost::asio::thread_pool blockingPool{4};
  std::vector<std::thread> threads;
  ScaleHub::Subscription subscription;
  bool stopped = false;
};

}  // namespace pondrix::serve
