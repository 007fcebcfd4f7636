/*
 * Adapts a library session to the ScaleSource interface. The constructor opens the session, and
 * reads, commands, sales and identification are forwarded to it. Events come the other way: the
 * session calls the static onEvent with the object as its user pointer, which converts the event
 * and passes it to the listener. A listener mutex, held for the whole of each call, ties replacing
 * the listener to the end of the call in progress.
 */
#include "service/scales/session_source.h"

namespace pondrix::serve {
namespace {

// protocol and framing: texts that outlive the open.
pondrix_options optionsFor(const ScaleConfig& config, const std::string& protocol, const std::string& framing,
                           SessionSource* self, pondrix_callback callback) {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = config.baud;
  options.protocol = protocol.c_str();
  options.framing = framing.empty() ? nullptr : framing.c_str();
  options.poll_interval_ms = config.pollMs;
  options.open_absent = 1;  // a service starts before its scale is plugged in
  options.callback = callback;
  options.user = self;
  return options;
}

}  // namespace

SessionSource::SessionSource(const ScaleConfig& config)
    : device_(config.device), protocol_(config.protocol), framing_(config.framing) {
  try {
    // The options hold bare pointers into the protocol and framing texts, so the members are
    // passed and not temporaries. An event may arrive before emplace returns, which is why onEvent
    // works with the scale it is handed and not with scale_.
    scale_.emplace(config.device, optionsFor(config, protocol_, framing_, this, &SessionSource::onEvent));
  } catch (const client::OpenError& error) {
    throw ConfigError("Cannot open scale '" + config.name + "' at " + config.device + ": " + error.what());
  }
}

// Every reading the service hands out says whether it may be sold, as the
// library judges it now (a wait of 0, allowed on the reader thread too).
Reading SessionSource::read() {
  Reading now = scale_->read();
  now.saleReason = scale_->saleReady(std::chrono::milliseconds(0)).reason;
  return now;
}

SaleResult SessionSource::takeSale() {
  SaleResult result = scale_->takeSale();
  // Copies the verdict on the sale itself, so the reading and the result give the same reason
  // without a second question to the library.
  result.reading.saleReason = result.reason;
  return result;
}

int SessionSource::sendTicketed(Command command, double value, std::uint64_t& ticket) {
  return scale_->sendCommand(command, value, ticket);
}

CommandResult SessionSource::outcomeOf(std::uint64_t ticket) {
  return scale_->outcome(ticket, std::chrono::milliseconds(0));
}

int SessionSource::send(Command command, double value) { return scale_->send(command, value); }

Identification SessionSource::identify(std::chrono::milliseconds timeout) {
  Identification result;
  result.error = scale_->identify(timeout, result.code);
  return result;
}

// Not live-checked: a closed session answers with the default.
pondrix_line_statistics SessionSource::lineStatistics() {
  pondrix_line_statistics seen;
  pondrix_line_statistics_init(&seen);
  // The qualified call runs the base version; an unqualified one would call this method again
  // without end.
  if (pondrix_get_line_statistics(scale_->get(), &seen) != PONDRIX_OK) return ScaleSource::lineStatistics();
  return seen;
}

void SessionSource::setListener(Listener listener) {
  // onEvent holds this mutex while the listener runs, so this waits for a call in progress. A
  // listener must therefore not call setListener itself: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listener_ = std::move(listener);
}

void PONDRIX_CALL SessionSource::onEvent(pondrix_scale* scale, const pondrix_scale_event* event, void* user) {
  auto* self = static_cast<SessionSource*>(user);
  ScaleEvent converted;
  converted.kind = event->kind == PONDRIX_EVENT_STATE ? EventKind::State : EventKind::Reading;
  converted.previous = client::toState(event->previous_state);
  // An event may carry no reading; the snapshot then keeps its defaults.
  if (event->reading) converted.snapshot = client::toReading(*event->reading);
  // Stands as the answer if the call below leaves reason unwritten.
  int reason = PONDRIX_SALE_NOT_LIVE;
  pondrix_wait_sale_ready(scale, 0, nullptr, &reason);
  converted.snapshot.saleReason = reason;
  std::lock_guard<std::mutex> lock(self->listenerMutex_);
  if (self->listener_) self->listener_(converted);
}

}  // namespace pondrix::serve
