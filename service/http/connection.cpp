/*
 * Carries one client through its requests: wait for a request line, parse the message, ask the API
 * for a Route, then carry that route out. A plain answer goes straight to write, waits and
 * blocking work reach write later through answerHeld, and a stream takes the socket away for good.
 * After a write the loop returns to readRequest if keepAlive_ is set, else it closes. Pending
 * reads and writes own a shared_ptr to the connection, so it outlives them, and closed_ lets close
 * act only once.
 */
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

template <class Name>
std::optional<std::string> field(const http::request<http::string_body>& request, Name name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

// Copies instead of referring to the message: request_ is still read by write, while readRequest
// replaces the parser. An absent header stays none, except Content-Type, which becomes an empty
// string.
ApiRequest toApiRequest(const http::request<http::string_body>& request) {
  ApiRequest result;
  result.method = std::string(request.method_string());
  result.target = std::string(request.target());
  result.host = field(request, http::field::host);
  result.origin = field(request, http::field::origin);
  // field keeps only the first value, so a second Host or Origin would go unnoticed; its name is
  // noted in repeated for the access rules.
  for (const auto& [name, text] : {std::pair{http::field::host, "Host"}, {http::field::origin, "Origin"}}) {
    if (request.count(name) > 1) result.repeated.emplace_back(text);
  }
  result.authorization = field(request, http::field::authorization);
  result.lastEventId = field(request, "Last-Event-ID");
  result.contentType = field(request, http::field::content_type).value_or("");
  result.body = request.body();
  return result;
}

}  // namespace

// The text promises a log line, so callers report the fault before they send this.
ApiResponse Connection::internalError() {
  return errorResponse(500, "internal_error",
                       "The service failed on this request and logged why; it goes on serving, so try "
                       "again, and report the log line if it persists.");
}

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
    // One deadline covers the whole first line: readFirstLine never renews it, so a byte now and
    // then gains no extra time.
    self->stream_.expires_after(self->server_.limits.firstLineTimeout);
    self->readFirstLine();
  });
}

void Connection::evict() {
  net::post(executor_, [self = shared_from_this()] { self->close(); });
}

// A silent or dribbling new connection is closed soon: its request line
// must arrive within firstLineTimeout, before the usual request timeout.
void Connection::readFirstLine() {
  const auto data = buffer_.data();
  const std::string_view seen(static_cast<const char*>(data.data()), data.size());
  // The bytes stay in buffer_ for the parser. Without a newline the loop still ends at
  // maxHeaderBytes, and readRequest then applies the same header limit.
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
  // A parser takes one message, so each request gets a new one. buffer_ is kept, since it may
  // already hold the start of the next request. The timeout below spans headers and body, and on a
  // kept-alive connection the idle time before them too.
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
  // Marked before routing, so that the gate does not evict it as idle while it is being served. A
  // read that failed never gets here and stays idle in the gate.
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
  // waitDone_ is false only from holdWait until finishWait. In that span a timer or watch read may
  // be pending, so closing replaces a second attempt at an answer.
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
  // After a failed read the rest of the message may still be on the wire, so the next request's
  // start is unknown and the connection cannot be reused.
  keepAlive_ = false;
  if (error == http::error::body_limit) {
    return write(errorResponse(413, "payload_too_large",
                               "The body is larger than " + std::to_string(server_.limits.maxBodyBytes) +
                                   " bytes; commands need only a small JSON object."));
  }
  if (error == http::error::header_limit) {
    return write(errorResponse(431, "headers_too_large", "The request's headers are too large."));
  }
  // The client has left, the deadline has closed the socket, or close cancelled the read: nobody
  // is there to answer.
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
  // Set after the common headers, so the answer's own value replaces a common one of the same
  // name.
  for (const auto& [name, value] : answer.headers) response->set(name, value);
  response->body() = std::move(answer.body);
  response->keep_alive(keepAlive_);
  response->prepare_payload();
  // Always renewed here, because a held wait has switched the stream's deadline off.
  stream_.expires_after(server_.limits.writeTimeout);
  // async_write only refers to the message, so the handler's copy of the shared_ptr keeps it alive
  // until the write ends.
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

// The socket, its gate ticket and its slot go to a StreamSession; this
// connection only ends. Its strand stays the stream's.
void Connection::startStream(const std::string& scale) {
  if (!hold(HoldGate::Kind::Stream)) return;
  streaming_ = true;
  // From here close does nothing, so a late evict cannot touch the moved stream. The ticket and
  // hold slot move along with the socket, so this object's end does not give them up.
  closed_ = true;
  timer_.cancel();
  auto session =
      std::make_shared<StreamSession>(std::move(stream_), server_, std::move(*ticket_), std::move(hold_));
  ticket_.reset();
  session->start(scale, request_);
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  server_.registry.remove(this);
  // The watch id is zeroed as it is handed over, so it is cancelled once.
  if (confirmWatch_ != 0) server_.hub.cancelConfirmation(std::exchange(confirmWatch_, 0));
  hold_.release();
  timer_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace pondrix::serve
