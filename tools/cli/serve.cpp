/*
 * Runs the HTTP service until an interrupt. The configuration, the MQTT settings and the token are
 * all settled before the Service is built, and the Service lives until the wait loop ends.
 */
#include "cli/serve.h"

#include <cstdio>
#include <thread>

#include "cli/interrupt.h"
#include "cli/user_error.h"
#include "service/mqtt/mqtt_service.h"
#include "service/service.h"

namespace pondrix::cli {
namespace {

constexpr std::chrono::milliseconds kInterruptCheck{100};

}  // namespace

int runServe(const Invocation& invocation, const std::function<void()>& listening) {
  serve::ServeConfig config;
  mqtt::MqttConfig mqttConfig;
  std::optional<std::string> token;
  try {
    config = serve::loadConfig(invocation.serve);
    mqttConfig = mqtt::loadMqttConfig(config.mqttSection, "The config file " + invocation.serve.configFile,
                                      invocation.mqtt, mqtt::mqttAvailable());
    token = serve::requiredToken(config);
  } catch (const serve::ConfigError& error) {
    // A configuration that cannot be used exits with the usage code; a ConfigError while the
    // service starts or runs gets the default one below.
    throw UserError(error.what(), kExitUsage);
  }
  try {
    const serve::Service service(config, mqttConfig, std::move(token));
    std::printf("pondrix serve: listening on %s\n", service.url().c_str());
    // Flushed because stdout may be a pipe, where the line would otherwise sit in the buffer while
    // the loop runs.
    std::fflush(stdout);
    // An empty std::function throws when called, and the parameter's default is empty.
    if (listening) listening();
    while (!interrupted()) std::this_thread::sleep_for(kInterruptCheck);
    std::fprintf(stderr, "pondrix serve: stopping\n");
  } catch (const serve::ConfigError& error) {
    throw UserError(error.what());
  }
  return 0;
}

}  // namespace pondrix::cli
