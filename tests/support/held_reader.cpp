/*
 * Builds a one-off session around the caller's port, with reconnecting and monitoring switched
 * off, and hands it over already started.
 */
#include "support/held_reader.h"

#include "pondrix_session.h"

namespace pondrix::test {

std::unique_ptr<Session> startHeldReader(SerialPort& port, FrameObserver onLine,
                                         ReaderFailureObserver onFailure) {
  SessionOptions options;
  // Only the address is passed on, so port must outlive the returned session.
  options.heldPort = &port;
  options.reconnect = false;
  options.dropFrameEndLast = true;
  options.monitored = false;
  options.onFrame = std::move(onLine);
  options.onReaderFailure = std::move(onFailure);
  auto session = std::make_unique<Session>("held", std::move(options), ExplainingOpener{});
  // A session that fails to start is destroyed on this return.
  if (session->start() != PONDRIX_OK) return nullptr;
  return session;
}

}  // namespace pondrix::test
