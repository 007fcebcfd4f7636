#include "service/http/stream_session.h"

#include "service/http/event_stream.h"

namespace pondrix::serve {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Need = StreamOutlet::Need;

// The kernel would grow a stream socket's buffer to megabytes for a client
// that reads nothing, and the write timeout would start only when that is
// full: a few seconds of events is what a client that reads needs.
constexpr int kSendBufferBytes = 64 * 1024;

}  // namespace

StreamSession::StreamSession(beast::tcp_stream stream, ServerCore& server, GateTicket ticket,
                             HoldGate::Slot hold)
    : server_(server),
      stream_(std::move(stream)),
      ticket_(std::move(ticket)),
      hold_(std::move(hold)),
      heartbeat_(stream_.get_executor()),
      progress_(stream_.get_executor()) {}

// Out of the registry before the socket closes: the fan-out sends on its
// handle from another thread.
StreamSession::~StreamSession() { server_.registry.remove(this); }

// A stream has no write expiry: its liveness is watchProgress's. Sends
// from the fan-out must never wait, hence the non-blocking socket.
void StreamSession::start(const std::string& scale, const ApiRequest& request) {
  stream_.expires_never();
  beast::error_code error;
  stream_.socket().non_blocking(true, error);
  if (error) return close();
  stream_.socket().set_option(net::socket_base::send_buffer_size(kSendBufferBytes), error);
  ticket_.rejoin(weak_from_this());
  outlet_ = std::make_shared<StreamOutlet>(stream_.socket().native_handle(), server_.limits.streamBacklog);
  const bool allScales = scale.empty();
  const std::optional<ResumePoint> from = parseEventId(request.lastEventId, server_.registry.run());
  const std::uint64_t current = allScales ? 0 : server_.hub.find(scale)->read().sequence;
  const StreamStart start = server_.registry.addStream(scale, shared_from_this(), outlet_, from, current);
  auto text = std::make_shared<const std::string>(head(scale, request, start, from));
  handle(server_.registry.open(*outlet_, text));
  if (closed_) return;
  watchForClose();
  heartbeat();
}

void StreamSession::evict() {
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void StreamSession::postNeed(Need need) {
  net::post(stream_.get_executor(), [self = shared_from_this(), need] { self->handle(need); });
}

// The response head, then what the client missed or the snapshots it starts from.
std::string StreamSession::head(const std::string& scale, const ApiRequest& request, const StreamStart& start,
                                const std::optional<ResumePoint>& from) const {
  std::string text =
      "HTTP/1.1 200 OK\r\nServer: pondrix\r\nContent-Type: text/event-stream\r\n"
      "Connection: close\r\nX-Accel-Buffering: no\r\n";
  for (const auto& [name, value] : server_.api.commonHeaders(request)) text += name + ": " + value + "\r\n";
  text += "\r\nretry: " + std::to_string(kStreamRetryMs) + "\n\n";
  if (start.replay && !start.replay->gap) {
    for (const StreamEvent& event : start.replay->events)
      text += sseEvent(event, scale.empty(), server_.registry.run());
    return text;
  }
  return text + snapshots(scale, start, from);
}

// Read after the registration, so that no event between is missed; a gap
// too old to fill is said first.
std::string StreamSession::snapshots(const std::string& scale, const StreamStart& start,
                                     const std::optional<ResumePoint>& from) const {
  const std::string& run = server_.registry.run();
  std::string text;
  if (scale.empty()) {
    if (start.replay) text += gapEvent(*from, start.replay->why, run, start.lastId);
    for (const std::string& name : server_.hub.names())
      text += snapshotEvent(server_.hub, name, run, start.lastId);
    return text;
  }
  std::string snapshot = snapshotEvent(server_.hub, scale, run, std::nullopt);
  if (start.replay) text += gapEvent(*from, start.replay->why, run, server_.hub.find(scale)->read().sequence);
  return text + snapshot;
}

void StreamSession::handle(Need need) {
  if (closed_) return;
  if (need == Need::Close) return close();
  if (need == Need::Writable) awaitWritable();
}

// The outlet asks once per full socket, so one wait is pending at most.
void StreamSession::awaitWritable() {
  stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code error) {
    if (error || self->closed_) return self->close();
    self->handle(self->server_.registry.flush(*self->outlet_));
  });
  watchProgress();
}

// A client that takes no byte of what waits for writeTimeout is dropped;
// one that takes some is given another.
void StreamSession::watchProgress() {
  if (watchingProgress_) return;
  const std::optional<std::uint64_t> taken = server_.registry.backlogged(*outlet_);
  if (!taken) return;
  watchingProgress_ = true;
  takenBefore_ = *taken;
  progress_.expires_after(server_.limits.writeTimeout);
  progress_.async_wait([self = shared_from_this()](beast::error_code error) {
    self->watchingProgress_ = false;
    if (error || self->closed_) return;
    const std::optional<std::uint64_t> now = self->server_.registry.backlogged(*self->outlet_);
    if (now && *now == self->takenBefore_) return self->close();
    self->watchProgress();
  });
}

// A stream client sends nothing more; a read ending tells that it left.
void StreamSession::watchForClose() {
  stream_.socket().async_read_some(net::buffer(sink_),
                                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) return self->close();
                                     self->watchForClose();
                                   });
}

void StreamSession::heartbeat() {
  heartbeat_.expires_after(server_.limits.heartbeat);
  heartbeat_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->closed_) return;
    static const auto kKeepAlive = std::make_shared<const std::string>(": keep-alive\n\n");
    self->handle(self->server_.registry.send(*self->outlet_, kKeepAlive));
    self->heartbeat();
  });
}

void StreamSession::close() {
  if (closed_) return;
  closed_ = true;
  server_.registry.remove(this);
  hold_.release();
  heartbeat_.cancel();
  progress_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace pondrix::serve
