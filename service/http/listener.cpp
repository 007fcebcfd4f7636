// The listener: the io threads, the accepting, and the connection gate's
// say over who stays.
#include <algorithm>
#include <boost/beast/core/error.hpp>

#include "service/http/connection.h"
#include "service/http/server_state.h"
#include "service/scales/fault_log.h"

namespace pondrix::serve {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A connection beyond the limit gets a short answer and is closed.
void refuseConnection(tcp::socket& socket) {
  // Content-Length is the byte count of the JSON body, so the two must change together.
  static const std::string kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
      "Content-Length: 89\r\n\r\n{\"error\":\"too_many_connections\",\"reason\":\"The service is at its "
      "limit; try again later.\"}";
  boost::beast::error_code ignored;
  // Non-blocking, so a client that does not read cannot hold up the io thread. One write is tried
  // and its errors are ignored, as the socket is closed next anyway.
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

// Each figure is read on its own, so under load they need not belong to the same instant.
ServerCounters ServerCore::counters() const {
  ServerCounters result;
  result.connections = connections.load();
  result.requests = requests.load();
  result.refused = refused.load();
  result.streams = registry.streamCounts();
  result.heldStreams = holds.held(HoldGate::Kind::Stream);
  result.heldWaits = holds.held(HoldGate::Kind::Wait);
  return result;
}

HoldGate::Limits ServerCore::holdLimits(const ServerLimits& limits) {
  HoldGate::Limits result;
  result.streams = {limits.maxStreams, limits.maxStreams};
  result.waits = {limits.maxWaits, limits.maxWaitsPerAddress};
  // The inner min keeps at least one slot for held connections, given a maxConnections of 1 or
  // more: 512 with 128 reserved leaves 384, while 10 with 20 reserved leaves 10 - 9 = 1.
  result.total = limits.maxConnections - std::min(limits.reservedConnections, limits.maxConnections - 1);
  return result;
}

void ServerCore::run() {
  for (;;) {
    try {
      // After a handler throws, run() may be called again without a restart of the io_context.
      ioc.run();
      return;
    } catch (...) {
      // The handler's connection is gone with its last reference; the
      // others and the acceptor are untouched.
      reportFault("an HTTP handler", currentFault());
    }
  }
}

void ServerCore::accept() {
  // Each socket gets its own strand, so its handlers do not overlap though several threads run the
  // loop. One accept is pending at a time, which keeps admissions in sequence.
  acceptor.async_accept(net::make_strand(ioc), [this](boost::beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!error) admit(std::move(socket));
    accept();
  });
}

void ServerCore::admit(tcp::socket socket) {
  boost::beast::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;  // gone already
  // Declared outside the lock's scope on purpose: if one of these turns out to be the last
  // reference, its GateTicket goes with it and calls leave, which would deadlock on gateMutex if
  // it were still held.
  std::vector<std::shared_ptr<GateMember>> evicted;
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    const ConnectionGate::Admission admission = gate.admit(peer.address().to_string());
    for (const ConnectionGate::Id id : admission.evicted) {
      if (std::shared_ptr<GateMember> old = members[id].lock()) evicted.push_back(std::move(old));
      members.erase(id);
    }
    if (admission.id) {
      ++connections;
      connection =
          std::make_shared<Connection>(std::move(socket), *this, *admission.id, peer.address().to_string());
      members[*admission.id] = connection;
    }
  }
  for (const std::shared_ptr<GateMember>& old : evicted) old->evict();
  // The socket was moved only into an admitted connection, so here it is still whole and can carry
  // the refusal.
  if (!connection) {
    ++refused;
    return refuseConnection(socket);
  }
  boost::beast::error_code ignored;
  // Small writes such as single events go out at once instead of waiting to be merged.
  connection->socket().set_option(tcp::no_delay(true), ignored);
  connection->start();
}

// A moved-from ticket has no server and does nothing, so a place handed on is given up once, by
// its last holder.
GateTicket::~GateTicket() {
  if (server_ == nullptr) return;
  server_->leave(id_);
  --server_->connections;
}

void GateTicket::rejoin(const std::weak_ptr<GateMember>& member) const {
  std::lock_guard<std::mutex> lock(server_->gateMutex);
  const auto found = server_->members.find(id_);
  // Only replaces an entry that is still there; an id evicted in the meantime is not brought back.
  if (found != server_->members.end()) found->second = member;
}

// Calls come from several io threads, so this file touches gate and members only under gateMutex.
void ServerCore::markBusy(ConnectionGate::Id id) {
  std::lock_guard<std::mutex> lock(gateMutex);
  gate.busy(id);
}

void ServerCore::markIdle(ConnectionGate::Id id) {
  std::lock_guard<std::mutex> lock(gateMutex);
  gate.idle(id);
}

void ServerCore::leave(ConnectionGate::Id id) {
  std::lock_guard<std::mutex> lock(gateMutex);
  gate.leave(id);
  // For an evicted connection admit has already removed the entry, and the erase finds nothing.
  members.erase(id);
}

void ServerCore::stop() {
  if (stopped) return;
  stopped = true;
  // The callback holds a plain pointer to the core, so it is cancelled while the registry still
  // exists.
  subscription.cancel();
  net::post(ioc, [this] {
    boost::beast::error_code ignored;
    acceptor.close(ignored);
  });
  // Lets each run() return once its current handler is done, without waiting for open connections,
  // so the joins can end.
  ioc.stop();
  for (std::thread& thread : threads) thread.join();
  // Waits for work already handed to the pool; it is not cancelled.
  blockingPool.join();
}

}  // namespace pondrix::serve
