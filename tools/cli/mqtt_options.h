// The --mqtt-* options of pondrix serve.
#pragma once

#include <CLI/CLI.hpp>

#include "service/mqtt/mqtt_config.h"

namespace pondrix::mqtt {

void addMqttOptions(CLI::App& serve, MqttArguments& arguments);

}  // namespace pondrix::mqtt
