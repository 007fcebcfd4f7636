// The MQTT publisher as pondrix serve starts it. Builds without libmosquitto
// (the Windows ones) have the same entry points and refuse an MQTT config
// with a sentence saying so.
#pragma once

#include <memory>

#include "service/mqtt/mqtt_config.h"
#include "service/scales/scale_hub.h"

namespace pondrix::mqtt {

// A running publisher: it stops (publishing the site offline first) when it goes.
class MqttService {
 public:
  virtual ~MqttService() = default;
};

// Whether this build can publish to MQTT at all.
bool mqttAvailable();

// nullptr when config is not enabled. Throws serve::ConfigError when this
// build has no MQTT. hub must outlive the result.
std::unique_ptr<MqttService> startMqtt(const MqttConfig& config, serve::ScaleHub& hub);

}  // namespace pondrix::mqtt
