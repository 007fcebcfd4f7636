// A scale source over a pondrix session: the library's reader, reconnect,
// stale detection and waits, seen through the ScaleSource interface.
#pragma once

#include <mutex>
#include <optional>

#include "client/scale_handle.h"
#include "pondrix_session.h"
#include "service/config/serve_config.h"
#include "service/scales/scale_source.h"

namespace pondrix::serve {

class SessionSource : public ScaleSource {
 public:
  // Opens the device; one that is absent now gives a disconnected scale
  // that keeps trying. Throws ConfigError when the name cannot be a device
  // (an unknown scheme, a malformed tcp:// address).
  explicit SessionSource(const ScaleConfig& config);
  SessionSource(const SessionSource&) = delete;
  SessionSource& operator=(const SessionSource&) = delete;

  const std::string& device() const override { return device_; }
  std::string protocol() const override { return protocol_; }
  Reading read() override;
  int sendTicketed(Command command, double value, std::uint64_t& ticket) override;
  CommandResult outcomeOf(std::uint64_t ticket) override;
  int send(Command command, double value) override;
  Identification identify(std::chrono::milliseconds timeout) override;
  SaleResult takeSale() override;
  pondrix_line_statistics lineStatistics() override;
  void setListener(Listener listener) override;

 private:
  static void PONDRIX_CALL onEvent(pondrix_scale* scale, const pondrix_scale_event* event, void* user);

  std::string device_;
  std::string protocol_;
  std::string framing_;  // kept for the options' pointer while the session opens
  // The listener is declared first so that the session, which calls it,
  // is closed before it goes.
  std::mutex listenerMutex_;
  Listener listener_;
  std::optional<client::ScaleHandle> scale_;
};

}  // namespace pondrix::serve
