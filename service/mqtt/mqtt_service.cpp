/*
 * Starts the publisher in builds that have libmosquitto: a disabled config returns before the
 * broker library is touched, and the MqttPublisher made here keeps a reference to the hub.
 */
#include "service/mqtt/mqtt_service.h"

#include <cstdio>

#include "service/mqtt/broker_library.h"
#include "service/mqtt/mqtt_publisher.h"

namespace pondrix::mqtt {
namespace {

bool loopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

bool mqttAvailable() { return true; }

std::unique_ptr<MqttService> startMqtt(const MqttConfig& config, serve::ScaleHub& hub) {
  if (!config.enabled) return nullptr;
  requireBrokerLibrary();
  // Loopback traffic stays on the machine, so only other hosts draw the warning; the publisher
  // starts either way.
  if (config.credentials && !config.tls && !loopbackHost(config.host)) {
    std::fprintf(
        stderr,
        "pondrix serve: MQTT warning: the broker password goes to %s unencrypted; use mqtts:// to protect "
        "it.\n",
        config.host.c_str());
  }
  return std::make_unique<MqttPublisher>(config, hub);
}

}  // namespace pondrix::mqtt
