// The waits that hold a connection before it answers: a stable or
// sale-ready read, and a reply or confirmation from the scale.
#include "service/http/connection.h"
#include "service/http/server_state.h"
#include "service/scales/fault_log.h"

namespace pondrix::serve {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;

}  // namespace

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

}  // namespace pondrix::serve
