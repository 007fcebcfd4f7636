#include "http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "connection_gate.h"
#include "event_history.h"
#include "fault_log.h"
#include "json_text.h"
#include "listen_socket.h"
#include "serve_config.h"
#include "snapshot_json.h"

namespace pondrix::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Text = std::shared_ptr<const std::string>;

constexpr const char* kServerName = "pondrix";
constexpr int kStreamRetryMs = 2000;
constexpr std::size_t kLoggedTarget = 120;  // of a failed request's target, in the log
constexpr std::size_t kFirstReadBytes = 1024;

template <class Name>
std::optional<std::string> field(const http::request<http::string_body>& request, Name name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

ApiRequest toApiRequest(const http::request<http::string_body>& request) {
  ApiRequest result;
  result.method = std::string(request.method_string());
  result.target = std::string(request.target());
  result.host = field(request, http::field::host);
  result.origin = field(request, http::field::origin);
  for (const auto& [name, text] : {std::pair{http::field::host, "Host"}, {http::field::origin, "Origin"}}) {
    if (request.count(name) > 1) result.repeated.emplace_back(text);
  }
  result.authorization = field(request, http::field::authorization);
  result.lastEventId = field(request, "Last-Event-ID");
  result.contentType = field(request, http::field::content_type).value_or("");
  result.body = request.body();
  return result;
}

// One event as the stream sends it; the sequence is the event id.
std::string sseText(const char* name, std::uint64_t id, const std::string& data) {
  return "id: " + std::to_string(id) + "\nevent: " + name + "\ndata: " + data + "\n\n";
}

// One scale's stream numbers by the scale's line sequence, the stream of
// all scales by the service's own count (see event_history.h).
std::string sseEvent(const StreamEvent& event, bool allScales) {
  return sseText(event.name, allScales ? event.id : event.sequence, *event.data);
}

std::string snapshotEvent(ScaleHub& hub, const std::string& scale, std::optional<std::uint64_t> id) {
  ScaleEvent first;
  first.snapshot = hub.find(scale)->read();
  first.previous = first.snapshot.state;
  return sseText("snapshot", id.value_or(first.snapshot.sequence), jsonText(eventJson(scale, first)));
}

std::string gapEvent(std::uint64_t lastEventId, const std::string& why, std::uint64_t id) {
  return sseText("gap", id, jsonText(nlohmann::json{{"last_event_id", lastEventId}, {"reason", why}}));
}

struct StreamStart {
  bool accepted = false;
  std::uint64_t lastId = 0;      // of the stream of all scales, at registration
  std::optional<Replay> replay;  // when the client resumes
};

bool stableLive(const Snapshot& snapshot) { return snapshot.state == ScaleState::Live && snapshot.stable; }

ApiResponse internalError() {
  return errorResponse(500, "internal_error",
                       "The service failed on this request and logged why; it goes on serving, so try "
                       "again, and report the log line if it persists.");
}

class Connection;

}  // namespace

struct ServerCore {
  ServerCore(ScaleHub& scaleHub, AccessPolicy policy, ServerLimits serverLimits)
      : hub(scaleHub),
        api(scaleHub, std::move(policy), [this] { return counters(); }),
        limits(serverLimits),
        gate({serverLimits.maxConnections, serverLimits.maxIdlePerAddress,
              serverLimits.reservedConnections}) {}

  ServerCounters counters() const;
  void onEvent(const std::string& scale, const ScaleEvent& event);
  // One io thread: a handler that throws is logged and the loop goes on.
  void run();
  void accept();
  void stop();
  // Registers a stream client ("" for all scales) and finds what it missed
  // since lastEventId; not accepted when the limit is reached. current: the
  // scale's line sequence, read before (not under) the registry lock.
  StreamStart addStream(const std::string& scale, const std::shared_ptr<Connection>& connection,
                        std::optional<std::uint64_t> lastEventId, std::uint64_t current);
  void addWaiter(const std::string& scale, const std::shared_ptr<Connection>& connection);
  void remove(const Connection* connection);
  // The gate's view of a connection; see connection_gate.h.
  void admit(tcp::socket socket);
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

  mutable std::mutex registryMutex;
  // The raw pointer identifies an entry without locking it: a lock taken
  // under registryMutex could end the connection, whose destructor takes
  // registryMutex again.
  using Registered = std::vector<std::pair<const Connection*, std::weak_ptr<Connection>>>;
  void fanOut(const StreamEvent& event, const Registered& targets, bool allScales);
  std::map<std::string, Registered> streams;  // "": the stream of all scales
  std::map<std::string, Registered> waiters;
  EventHistory history{limits.eventHistory};

  std::mutex gateMutex;
  ConnectionGate gate;
  std::map<ConnectionGate::Id, std::weak_ptr<Connection>> members;

  // Declared last so that they go first: no handler outlives the registry.
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::thread_pool blockingPool{4};
  std::vector<std::thread> threads;
  ScaleHub::Subscription subscription;
  bool stopped = false;
};

namespace {

// One client connection: requests and answers, then possibly an event
// stream or a stable read that holds it. Every handler runs on the
// connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerCore& server, ConnectionGate::Id id)
      : server_(server), id_(id), stream_(std::move(socket)), timer_(stream_.get_executor()) {}
  ~Connection() {
    server_.remove(this);
    server_.leave(id_);
    --server_.connections;
  }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->stream_.expires_after(self->server_.limits.firstLineTimeout);
      self->readFirstLine();
    });
  }

  // The gate chose it to make room for a newer connection.
  void evict() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // From the server's fan-out, posted to the strand.
  void pushEvent(const Text& text) {
    if (closed_) return;
    if (queue_.size() >= server_.limits.streamBacklog) return close();  // it would lose events: drop it
    queue_.push_back(text);
    if (!writing_) writeNext();
  }

  void finishWait(const Snapshot& snapshot, bool met) {
    // A line posted for an earlier wait on this connection is no answer.
    if (waitDone_ || closed_ || snapshot.sequence < waitFrom_) return;
    waitDone_ = true;
    timer_.cancel();
    server_.remove(this);
    write(server_.api.stableAnswer(waitScale_, snapshot, met, waitTimeout_));
  }

  auto executor() { return stream_.get_executor(); }
  tcp::socket& socket() { return stream_.socket(); }

 private:
  // A silent or dribbling new connection is closed soon: its request line
  // must arrive within firstLineTimeout, before the usual request timeout.
  void readFirstLine() {
    const auto data = buffer_.data();
    const std::string_view seen(static_cast<const char*>(data.data()), data.size());
    if (seen.find('\n') != std::string_view::npos || seen.size() >= server_.limits.maxHeaderBytes) {
      return readRequest();
    }
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                              if (error) return self->close();
                              self->buffer_.commit(bytes);
                              self->readFirstLine();
                            });
  }

  void readRequest() {
    parser_.emplace();
    parser_->body_limit(server_.limits.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
    stream_.expires_after(server_.limits.requestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
  }

  void onRead(beast::error_code error) {
    if (error) return readFailed(error);
    server_.markBusy(id_);
    ++server_.requests;
    const http::request<http::string_body>& request = parser_->get();
    keepAlive_ = request.keep_alive();
    request_ = toApiRequest(request);
    try {
      serve(server_.api.route(request_));
    } catch (...) {
      reportFault("the answer to " + request_.method + " " + request_.target.substr(0, kLoggedTarget),
                  currentFault());
      failed();
    }
  }

  // Nothing of the answer is sent yet unless a stream or a wait began.
  void failed() {
    if (streaming_ || !waitDone_) return close();
    keepAlive_ = false;
    write(internalError());
  }

  void serve(Route route) {
    switch (route.kind) {
      case Route::Kind::Answer:
        if (route.answer.status == 401 || route.answer.status == 403) ++server_.refused;
        return write(std::move(route.answer));
      case Route::Kind::StableRead: return startWait(route.scale, route.timeout);
      case Route::Kind::Stream: return startStream(route.scale);
      case Route::Kind::Blocking: return startBlocking(std::move(route.work));
    }
  }

  void readFailed(beast::error_code error) {
    keepAlive_ = false;
    if (error == http::error::body_limit) {
      return write(errorResponse(413, "payload_too_large",
                                 "The body is larger than " + std::to_string(server_.limits.maxBodyBytes) +
                                     " bytes; commands need only a small JSON object."));
    }
    if (error == http::error::header_limit) {
      return write(errorResponse(431, "headers_too_large", "The request's headers are too large."));
    }
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == net::error::eof ||
        error == net::error::connection_reset || error == net::error::operation_aborted) {
      return close();
    }
    write(errorResponse(400, "bad_request", "The request is not valid HTTP/1.1."));
  }

  void write(ApiResponse answer) {
    auto response =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
    response->set(http::field::server, kServerName);
    response->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : server_.api.commonHeaders(request_)) response->set(name, value);
    for (const auto& [name, value] : answer.headers) response->set(name, value);
    response->body() = std::move(answer.body);
    response->keep_alive(keepAlive_);
    response->prepare_payload();
    stream_.expires_after(server_.limits.writeTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        self->onWritten(error);
                      });
  }

  void onWritten(beast::error_code error) {
    if (error || !keepAlive_) return close();
    server_.markIdle(id_);
    readRequest();
  }

  void startBlocking(std::function<ApiResponse()> work) {
    if (server_.blocking.fetch_add(1) >= server_.limits.maxBlocking) {
      --server_.blocking;
      ++server_.refused;
      return write(
          errorResponse(503, "busy", "Too many requests are waiting for a scale; try again shortly."));
    }
    stream_.expires_never();
    net::post(server_.blockingPool, [self = shared_from_this(), work = std::move(work)] {
      ApiResponse answer;
      try {
        answer = work();
      } catch (...) {
        reportFault("a command waiting for a scale", currentFault());
        answer = internalError();
      }
      --self->server_.blocking;
      net::post(self->executor(),
                [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
    });
  }

  // Registered first and read after, so that no event between the two is
  // missed; whichever answers first wins.
  void startWait(const std::string& scale, std::chrono::milliseconds timeout) {
    waitScale_ = scale;
    waitTimeout_ = timeout;
    waitDone_ = false;
    stream_.expires_never();
    server_.addWaiter(scale, shared_from_this());
    const Snapshot now = server_.hub.find(scale)->read();
    waitFrom_ = now.sequence;
    if (stableLive(now) || timeout.count() == 0) return finishWait(now, stableLive(now));
    timer_.expires_after(timeout);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->finishWait(self->server_.hub.find(self->waitScale_)->read(), false);
    });
  }

  void startStream(const std::string& scale) {
    const bool allScales = scale.empty();
    const std::optional<std::uint64_t> lastEventId = parseEventId(request_.lastEventId);
    const std::uint64_t current = allScales ? 0 : server_.hub.find(scale)->read().sequence;
    const StreamStart start = server_.addStream(scale, shared_from_this(), lastEventId, current);
    if (!start.accepted) {
      ++server_.refused;
      keepAlive_ = false;
      return write(errorResponse(503, "too_many_streams",
                                 "The service has its " + std::to_string(server_.limits.maxStreams) +
                                     " event streams open; close one or raise --max-streams."));
    }
    streaming_ = true;
    std::string head =
        "HTTP/1.1 200 OK\r\nServer: pondrix\r\nContent-Type: text/event-stream\r\n"
        "Connection: close\r\nX-Accel-Buffering: no\r\n";
    for (const auto& [name, value] : server_.api.commonHeaders(request_))
      head += name + ": " + value + "\r\n";
    head += "\r\nretry: " + std::to_string(kStreamRetryMs) + "\n\n";
    if (start.replay && !start.replay->gap) {
      for (const StreamEvent& event : start.replay->events) head += sseEvent(event, allScales);
    } else {
      head += snapshots(scale, start, lastEventId);
    }
    pushEvent(std::make_shared<const std::string>(std::move(head)));
    watchForClose();
    heartbeat();
  }

  // Read after the registration, so that no event between is missed; a gap
  // too old to fill is said first.
  std::string snapshots(const std::string& scale, const StreamStart& start,
                        std::optional<std::uint64_t> lastEventId) {
    std::string text;
    if (scale.empty()) {
      if (start.replay) text += gapEvent(*lastEventId, start.replay->why, start.lastId);
      for (const std::string& name : server_.hub.names())
        text += snapshotEvent(server_.hub, name, start.lastId);
      return text;
    }
    std::string snapshot = snapshotEvent(server_.hub, scale, std::nullopt);
    if (start.replay)
      text += gapEvent(*lastEventId, start.replay->why, server_.hub.find(scale)->read().sequence);
    return text + snapshot;
  }

  // A stream client sends nothing more; a read ending tells that it left.
  void watchForClose() {
    stream_.socket().async_read_some(net::buffer(sink_),
                                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                                       if (error) return self->close();
                                       self->watchForClose();
                                     });
  }

  void heartbeat() {
    timer_.expires_after(server_.limits.heartbeat);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->closed_) return;
      self->pushEvent(std::make_shared<const std::string>(": keep-alive\n\n"));
      self->heartbeat();
    });
  }

  void writeNext() {
    writing_ = true;
    stream_.expires_after(server_.limits.writeTimeout);
    net::async_write(
        stream_, net::buffer(*queue_.front()),
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onStreamWritten(error); });
  }

  void onStreamWritten(beast::error_code error) {
    if (error) return close();
    queue_.pop_front();
    if (queue_.empty()) {
      writing_ = false;
      stream_.expires_never();
      return;
    }
    writeNext();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    server_.remove(this);
    timer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  ServerCore& server_;
  const ConnectionGate::Id id_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  ApiRequest request_;
  bool keepAlive_ = false;
  bool closed_ = false;
  net::steady_timer timer_;
  // A stream.
  bool streaming_ = false;
  bool writing_ = false;
  std::deque<Text> queue_;
  std::array<char, 256> sink_{};
  // A stable read.
  std::string waitScale_;
  std::chrono::milliseconds waitTimeout_{0};
  bool waitDone_ = true;
  std::uint64_t waitFrom_ = 0;
};

void prune(ServerCore::Registered& list, const Connection* gone) {
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [gone](const auto& entry) { return entry.first == gone || entry.second.expired(); }),
      list.end());
}

// A connection beyond the limit gets a short answer and is closed.
void refuseConnection(tcp::socket& socket) {
  static const std::string kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
      "Content-Length: 89\r\n\r\n{\"error\":\"too_many_connections\",\"reason\":\"The service is at its "
      "limit; try again later.\"}";
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

ServerCounters ServerCore::counters() const {
  ServerCounters result;
  result.connections = connections.load();
  result.requests = requests.load();
  result.refused = refused.load();
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const auto& [scale, list] : streams) {
    result.streams[scale] = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& entry) { return !entry.second.expired(); }));
  }
  return result;
}

// On the scale's reader thread: format once, hand the text to each
// client's strand, and never wait for a client. The ids are given and the
// texts posted under the lock, so every client gets them in id order
// whichever scale's thread comes first.
void ServerCore::onEvent(const std::string& scale, const ScaleEvent& event) {
  auto data = std::make_shared<const std::string>(jsonText(eventJson(scale, event)));
  std::lock_guard<std::mutex> lock(registryMutex);
  const StreamEvent& kept =
      history.add(scale, event.kind == EventKind::State, event.snapshot.sequence, std::move(data));
  fanOut(kept, streams[scale], false);
  fanOut(kept, streams[""], true);
  if (!stableLive(event.snapshot)) return;
  for (const auto& entry : waiters[scale]) {
    if (std::shared_ptr<Connection> target = entry.second.lock()) {
      net::post(target->executor(),
                [target, snapshot = event.snapshot] { target->finishWait(snapshot, true); });
    }
  }
}

void ServerCore::fanOut(const StreamEvent& event, const Registered& targets, bool allScales) {
  Text text;
  for (const auto& entry : targets) {
    std::shared_ptr<Connection> target = entry.second.lock();
    if (!target) continue;
    if (!text) text = std::make_shared<const std::string>(sseEvent(event, allScales));
    net::post(target->executor(), [target, text] { target->pushEvent(text); });
  }
}

StreamStart ServerCore::addStream(const std::string& scale, const std::shared_ptr<Connection>& connection,
                                  std::optional<std::uint64_t> lastEventId, std::uint64_t current) {
  std::lock_guard<std::mutex> lock(registryMutex);
  StreamStart start;
  std::size_t open = 0;
  for (auto& [name, list] : streams) {
    prune(list, nullptr);
    open += list.size();
  }
  if (open >= limits.maxStreams) return start;
  streams[scale].emplace_back(connection.get(), connection);
  start.accepted = true;
  start.lastId = history.lastId();
  if (lastEventId) {
    start.replay =
        scale.empty() ? history.sinceId(*lastEventId) : history.sinceSequence(scale, *lastEventId, current);
  }
  return start;
}

void ServerCore::addWaiter(const std::string& scale, const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> lock(registryMutex);
  prune(waiters[scale], nullptr);
  waiters[scale].emplace_back(connection.get(), connection);
}

void ServerCore::remove(const Connection* connection) {
  std::lock_guard<std::mutex> lock(registryMutex);
  for (auto& [name, list] : streams) prune(list, connection);
  for (auto& [name, list] : waiters) prune(list, connection);
}

void ServerCore::run() {
  for (;;) {
    try {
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
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!error) admit(std::move(socket));
    accept();
  });
}

void ServerCore::admit(tcp::socket socket) {
  beast::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;  // gone already
  std::vector<std::shared_ptr<Connection>> evicted;
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    const ConnectionGate::Admission admission = gate.admit(peer.address().to_string());
    for (const ConnectionGate::Id id : admission.evicted) {
      if (std::shared_ptr<Connection> old = members[id].lock()) evicted.push_back(std::move(old));
      members.erase(id);
    }
    if (admission.id) {
      ++connections;
      connection = std::make_shared<Connection>(std::move(socket), *this, *admission.id);
      members[*admission.id] = connection;
    }
  }
  for (const std::shared_ptr<Connection>& old : evicted) old->evict();
  if (!connection) {
    ++refused;
    return refuseConnection(socket);
  }
  beast::error_code ignored;
  connection->socket().set_option(tcp::no_delay(true), ignored);
  connection->start();
}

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
  members.erase(id);
}

void ServerCore::stop() {
  if (stopped) return;
  stopped = true;
  subscription.cancel();
  net::post(ioc, [this] {
    beast::error_code ignored;
    acceptor.close(ignored);
  });
  ioc.stop();
  for (std::thread& thread : threads) thread.join();
  blockingPool.join();
}

HttpServer::HttpServer(ScaleHub& hub, AccessPolicy policy, const std::string& host, std::uint16_t port,
                       ServerLimits limits)
    : impl_(std::make_unique<ServerCore>(hub, std::move(policy), limits)) {
  beast::error_code error;
  const net::ip::address address = net::ip::make_address(host, error);
  if (error)
    throw ConfigError("'" + host + "' is not an IP address to listen on; give e.g. 127.0.0.1 or 0.0.0.0.");
  const tcp::endpoint endpoint(address, port);
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  if (!error) prepareListenSocket(acceptor);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    throw ConfigError("Cannot listen on " + host + ":" + std::to_string(port) + " (" + error.message() +
                      "); is another service using the port? Choose one with --listen.");
  }
  impl_->subscription =
      hub.subscribe("", [impl = impl_.get()](const std::string& scale, const ScaleEvent& event) {
        impl->onEvent(scale, event);
      });
  impl_->accept();
  for (int i = 0; i < limits.ioThreads; ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->run(); });
}

HttpServer::~HttpServer() { impl_->stop(); }

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

ServerCounters HttpServer::counters() const { return impl_->counters(); }

}  // namespace pondrix::serve
