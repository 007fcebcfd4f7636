// pondrix serve as one object: the scales of the config in a hub, their
// state changes on stderr, the MQTT publisher when configured, and the
// HTTP server; it stops all of them, in that order reversed, when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/config/serve_config.h"
#include "service/http/http_server.h"
#include "service/mqtt/mqtt_config.h"
#include "service/mqtt/mqtt_service.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

// The token clients must show: the token file's, or none on loopback.
// Throws ConfigError when a listen beyond loopback has no token file.
std::optional<std::string> requiredToken(const ServeConfig& config);

class Service {
 public:
  // Opens the scales and starts serving. Throws ConfigError when a scale
  // cannot be opened, the address cannot be used or MQTT cannot start.
  Service(const ServeConfig& config, const mqtt::MqttConfig& mqttConfig, std::optional<std::string> token);

  // "http://127.0.0.1:8470/", with the port the server got.
  std::string url() const;

 private:
  std::string host_;
  ScaleHub hub_;
  ScaleHub::Subscription stateLog_;
  std::unique_ptr<mqtt::MqttService> publisher_;
  std::optional<HttpServer> server_;
};

}  // namespace pondrix::serve
