// Builds without libmosquitto (the mingw ones: Debian has no libmosquitto
// for Windows) serve over HTTP only.
#include "service/config/serve_config.h"
#include "service/mqtt/mqtt_service.h"

namespace pondrix::mqtt {

bool mqttAvailable() { return false; }

std::unique_ptr<MqttService> startMqtt(const MqttConfig& config, serve::ScaleHub&) {
  if (!config.enabled) return nullptr;
  throw serve::ConfigError(kNoMqttInThisBuild);
}

}  // namespace pondrix::mqtt
