#include "service/service.h"

#include <algorithm>
#include <cstdio>

#include "service/http/access_policy.h"
#include "service/scales/session_source.h"

namespace pondrix::serve {
namespace {

std::string urlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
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

void openScales(const ServeConfig& config, ScaleHub& hub) {
  for (const ScaleConfig& scale : config.scales) hub.add(scale.name, std::make_unique<SessionSource>(scale));
}

ServerLimits limitsOf(const ServeConfig& config) {
  ServerLimits limits;
  limits.maxStreams = config.maxStreams;
  limits.maxConnections = std::max<std::size_t>(limits.maxConnections, config.maxStreams + 64);
  limits.requestTimeout = config.requestTimeout;
  return limits;
}

}  // namespace

// A listen beyond loopback lets other machines in; they must show a token.
std::optional<std::string> requiredToken(const ServeConfig& config) {
  if (config.tokenFile) return readTokenFile(*config.tokenFile);
  if (!isLoopbackHost(config.host)) {
    throw ConfigError("Listening on " + config.host +
                      " lets other machines reach the scales: give --token-file FILE "
                      "with a secret token, or listen on 127.0.0.1.");
  }
  return std::nullopt;
}

Service::Service(const ServeConfig& config, const mqtt::MqttConfig& mqttConfig,
                 std::optional<std::string> token)
    : host_(config.host) {
  openScales(config, hub_);
  stateLog_ = logStates(hub_);
  publisher_ = mqtt::startMqtt(mqttConfig, hub_);
  const bool loopback = isLoopbackHost(config.host);
  server_.emplace(hub_, AccessPolicy(std::move(token), config.allowOrigins, loopback, config.allowHosts),
                  config.host, config.port, limitsOf(config));
}

std::string Service::url() const {
  return "http://" + urlHost(host_) + ":" + std::to_string(server_->port()) + "/";
}

}  // namespace pondrix::serve
