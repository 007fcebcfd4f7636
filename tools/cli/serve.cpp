#include "cli/serve.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "cli/interrupt.h"
#include "cli/user_error.h"
#include "service/http/access_policy.h"
#include "service/http/http_server.h"
#include "service/mqtt/mqtt_service.h"
#include "service/scales/scale_hub.h"
#include "service/scales/session_source.h"

namespace pondrix::cli {
namespace {

using namespace pondrix::serve;

constexpr std::chrono::milliseconds kInterruptCheck{100};

std::string urlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// A listen beyond loopback lets other machines in; they must show a token.
std::optional<std::string> requiredToken(const ServeConfig& config) {
  if (config.tokenFile) return readTokenFile(*config.tokenFile);
  if (!isLoopbackHost(config.host)) {
    throw UserError("Listening on " + config.host +
                        " lets other machines reach the scales: give --token-file FILE "
                        "with a secret token, or listen on 127.0.0.1.",
                    kExitUsage);
  }
  return std::nullopt;
}

// State changes go to stderr, so a service log shows when a scale left and
// came back. The scales open before anyone can subscribe, and a fast one is
// live by then: each one's state at subscription is logged first, so the
// log names every scale from the start.
ScaleHub::Subscription logStates(ScaleHub& hub) {
  ScaleHub::Subscription subscription =
      hub.subscribe("", [](const std::string& scale, const ScaleEvent& event) {
        if (event.kind != EventKind::State) return;
        std::fprintf(stderr, "pondrix serve: scale '%s' is %s (was %s)\n", scale.c_str(),
                     stateName(event.snapshot.state), stateName(event.previous));
      });
  for (const std::string& name : hub.names()) {
    std::fprintf(stderr, "pondrix serve: scale '%s' is %s\n", name.c_str(),
                 stateName(hub.find(name)->read().state));
  }
  return subscription;
}

// Every command, from HTTP or MQTT, is reported to the MQTT events.
void openScales(const ServeConfig& config, ScaleHub& hub, mqtt::CommandEvents& commands) {
  for (const ScaleConfig& scale : config.scales) {
    hub.add(scale.name, mqtt::reportCommands(scale.name, std::make_unique<SessionSource>(scale), commands));
  }
}

ServerLimits limitsOf(const ServeConfig& config) {
  ServerLimits limits;
  limits.maxStreams = config.maxStreams;
  limits.maxConnections = std::max<std::size_t>(limits.maxConnections, config.maxStreams + 64);
  limits.requestTimeout = config.requestTimeout;
  return limits;
}

}  // namespace

int runServe(const Invocation& invocation) {
  ServeConfig config;
  mqtt::MqttConfig mqttConfig;
  std::optional<std::string> token;
  try {
    config = loadConfig(invocation.serve);
    mqttConfig = mqtt::loadMqttConfig(config.mqttSection, "The config file " + invocation.serve.configFile,
                                      invocation.mqtt);
    token = requiredToken(config);
  } catch (const ConfigError& error) {
    throw UserError(error.what(), kExitUsage);
  }
  try {
    mqtt::CommandEvents commands;
    ScaleHub hub;
    openScales(config, hub, commands);
    ScaleHub::Subscription stateLog = logStates(hub);
    const std::unique_ptr<mqtt::MqttService> publisher = mqtt::startMqtt(mqttConfig, hub, commands);
    const bool loopback = isLoopbackHost(config.host);
    HttpServer server(hub, AccessPolicy(token, config.allowOrigins, loopback, config.allowHosts), config.host,
                      config.port, limitsOf(config));
    std::printf("pondrix serve: listening on http://%s:%u/\n", urlHost(config.host).c_str(), server.port());
    std::fflush(stdout);
    while (!interrupted()) std::this_thread::sleep_for(kInterruptCheck);
    std::fprintf(stderr, "pondrix serve: stopping\n");
  } catch (const ConfigError& error) {
    throw UserError(error.what());
  }
  return 0;
}

}  // namespace pondrix::cli
