#include "service/http/connection.h"

#include <utility>

#include "service/http/event_stream.h"
#include "service/http/server_state.h"
#include "service/http/stream_session.h"
#include "service/scales/fault_log.h"

namespace pondrix::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kServerName = "pondrix";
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

ApiResponse internalError() {
  return errorResponse(500, "internal_error",
                       "The service failed on this request and logged why; it goes on serving, so try "
                       "again, and report the log line if it persists.");
}

}  // namespace

Connection::Connection(tcp::socket socket, ServerCore& server, ConnectionGate::Id id, std::string address)
    : server_(server),
      id_(id),
      address_(std::move(address)),
      stream_(std::move(socket)),
      executor_(stream_.get_executor()),
      ticket_(std::in_place, server, id),
      timer_(executor_) {}

Connection::~Connection() { server_.registry.remove(this); }

void Connection::start() {
  net::dispatch(executor_, [self = shared_from_this()] {
    self->stream_.expires_after(self->server_.limits.firstLineTimeout);
    self->readFirstLine();
  });
}

void Connection::evict() {
  net::post(executor_, [self = shared_from_this()] { self->close(); });
}

void Connection::postStable(const Reading& reading) {
  net::post(executor_, [self = shared_from_this(), reading] { self->finishWait(reading, true); });
}

void Connection::finishWait(const Reading& snapshot, bool met) {
  // A line posted for an earlier wait on this connection is no answer.
  if (waitDone_ || closed_ || snapshot.sequence < waitFrom_) return;
  waitDone_ = true;
  timer_.cancel();
  server_.registry.remove(this);
  answerHeld(waitAnswer(snapshot, met));
}

ApiResponse Connection::waitAnswer(const Reading& snapshot, bool met) const {
  if (waitGoal_ == WaitGoal::SaleReady)
    return server_.api.saleReadyAnswer(waitScale_, snapshot, met, waitTimeout_);
  return server_.api.stableAnswer(waitScale_, snapshot, met, waitTimeout_);
}

// A silent or dribbling new connection is closed soon: its request line
// must arrive within firstLineTimeout, before the usual request timeout.
void Connection::readFirstLine() {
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

void Connection::readRequest() {
  parser_.emplace();
  parser_->body_limit(server_.limits.maxBodyBytes);
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
  stream_.expires_after(server_.limits.requestTimeout);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void Connection::onRead(beast::error_code error) {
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
void Connection::failed() {
  if (streaming_ || !waitDone_) return close();
  keepAlive_ = false;
  write(internalError());
}

void Connection::serve(Route route) {
  switch (route.kind) {
    case Route::Kind::Answer:
      if (route.answer.status == 401 || route.answer.status == 403) ++server_.refused;
      return write(std::move(route.answer));
    case Route::Kind::StableRead: return startWait(route.scale, route.timeout, WaitGoal::Stable);
    case Route::Kind::SaleReadyRead: return startWait(route.scale, route.timeout, WaitGoal::SaleReady);
    case Route::Kind::Stream: return startStream(route.scale);
    case Route::Kind::Blocking: return startBlocking(std::move(route.work), route.held);
    case Route::Kind::Confirm: return startConfirm(route);
  }
}

void Connection::readFailed(beast::error_code error) {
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

void Connection::write(ApiResponse answer) {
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

void Connection::onWritten(beast::error_code error) {
  if (error || !keepAlive_) return close();
  server_.markIdle(id_);
  readRequest();
}

// Refused holds are answered at once and the connection closed, so that
// a client that asks for more than its share holds no slot of the gate.
bool Connection::hold(HoldGate::Kind kind) {
  std::variant<HoldGate::Slot, HoldGate::Refusal> acquired = server_.holds.acquire(kind, address_);
  if (const auto* refusal = std::get_if<HoldGate::Refusal>(&acquired)) {
    ++server_.refused;
    keepAlive_ = false;
    write(errorResponse(503, refusal->error, refusal->reason));
    return false;
  }
  hold_ = std::move(std::get<HoldGate::Slot>(acquired));
  return true;
}

// A held one (a confirmation wait) takes its slot before anything is sent.
void Connection::startBlocking(std::function<ApiResponse()> work, bool held) {
  if (held && !hold(HoldGate::Kind::Wait)) return;
  if (server_.blocking.fetch_add(1) >= server_.limits.maxBlocking) {
    --server_.blocking;
    ++server_.refused;
    hold_.release();
    return write(errorResponse(503, "busy", "Too many requests are waiting for a scale; try again shortly."));
  }
  stream_.expires_never();
  if (held) watchWhileHeld();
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
              [self, answer = std::move(answer)]() mutable { self->answerHeld(std::move(answer)); });
  });
}

// The command goes out now and its outcome comes from the hub's watcher,
// which holds no thread for it: a client that leaves takes its watch along.
void Connection::startConfirm(const Route& route) {
  if (!hold(HoldGate::Kind::Wait)) return;
  stream_.expires_never();
  watchWhileHeld();
  const std::weak_ptr<Connection> weak = shared_from_this();
  const Api* api = &server_.api;
  confirmWatch_ = server_.hub.sendConfirmed(
      route.scale, route.command->command, route.value, route.timeout,
      [weak, api, scale = route.scale, command = route.command,
       within = route.timeout](const CommandResult& result) {
        const std::shared_ptr<Connection> self = weak.lock();
        if (!self) return;
        net::post(self->executor(),
                  [self, answer = api->confirmedAnswer(result, scale, *command, within)]() mutable {
                    self->confirmWatch_ = 0;
                    self->answerHeld(std::move(answer));
                  });
      });
}

// The wait is over: its slot is free. A pending watch read is cut short
// first; its handler then writes the answer.
void Connection::answerHeld(ApiResponse answer) {
  hold_.release();
  if (closed_) return;
  if (!watching_) return write(std::move(answer));
  heldAnswer_ = std::move(answer);
  beast::error_code ignored;
  stream_.socket().cancel(ignored);
}

// Registered first and read after, so that no event between the two is
// missed; whichever answers first wins. One that is met or timed out at
// once holds nothing.
void Connection::startWait(const std::string& scale, std::chrono::milliseconds timeout, WaitGoal goal) {
  waitGoal_ = goal;
  waitScale_ = scale;
  waitTimeout_ = timeout;
  const Reading first = server_.hub.find(scale)->read();
  if (goalMet(goal, first) || timeout.count() == 0) return write(waitAnswer(first, goalMet(goal, first)));
  if (!hold(HoldGate::Kind::Wait)) return;
  holdWait(scale, timeout);
}

void Connection::holdWait(const std::string& scale, std::chrono::milliseconds timeout) {
  waitScale_ = scale;
  waitTimeout_ = timeout;
  waitDone_ = false;
  stream_.expires_never();
  server_.registry.addWaiter(scale, shared_from_this(), waitGoal_);
  const Reading now = server_.hub.find(scale)->read();
  waitFrom_ = now.sequence;
  if (goalMet(waitGoal_, now)) return finishWait(now, true);
  timer_.expires_after(timeout);
  timer_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error) return;
    const Reading last = self->server_.hub.find(self->waitScale_)->read();
    self->finishWait(last, goalMet(self->waitGoal_, last));
  });
  watchWhileHeld();
}

// The socket, its gate ticket and its slot go to a StreamSession; this
// connection only ends. Its strand stays the stream's.
void Connection::startStream(const std::string& scale) {
  if (!hold(HoldGate::Kind::Stream)) return;
  streaming_ = true;
  closed_ = true;
  timer_.cancel();
  auto session =
      std::make_shared<StreamSession>(std::move(stream_), server_, std::move(*ticket_), std::move(hold_));
  ticket_.reset();
  session->start(scale, request_);
}

// While a wait holds the connection a read stays pending, so that a
// client that leaves frees its slot at once. What it sends meanwhile (a
// pipelined next request) is kept for the next read, within bounds.
void Connection::watchWhileHeld() {
  watching_ = true;
  stream_.socket().async_read_some(
      buffer_.prepare(kFirstReadBytes),
      [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
        self->watching_ = false;
        self->buffer_.commit(bytes);
        if (error && error != net::error::operation_aborted) return self->close();
        if (self->heldAnswer_) {
          ApiResponse answer = std::move(*self->heldAnswer_);
          self->heldAnswer_.reset();
          return self->write(std::move(answer));
        }
        if (error || self->closed_ || self->buffer_.size() >= self->server_.limits.maxHeaderBytes) {
          return self->close();
        }
        self->watchWhileHeld();
      });
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  server_.registry.remove(this);
  if (confirmWatch_ != 0) server_.hub.cancelConfirmation(std::exchange(confirmWatch_, 0));
  hold_.release();
  timer_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace pondrix::serve
