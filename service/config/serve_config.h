// What pondrix serve serves and how: from --config FILE, then the command
// line on top. Every mistake is a ConfigError with one sentence.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pondrix::serve {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScaleConfig {
  std::string name;    // in the URL: letters, digits, '-' and '_'
  std::string device;  // as pondrix_open takes it
  int baud = 9600;
  std::string protocol = "pondrix";  // a family pondrix_protocol_name lists
  std::string framing;               // "": the protocol's own; else "7E1" form
  int pollMs = 0;                    // 0: the protocol's own rate
};

struct ServeConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8470;  // 0: any free port (printed at start)
  std::vector<ScaleConfig> scales;
  std::optional<std::string> tokenFile;
  std::vector<std::string> allowOrigins;  // "scheme://host[:port]"
  std::vector<std::string> allowHosts;    // Host names a loopback service answers besides its own
  std::size_t maxStreams = 64;
  std::chrono::seconds requestTimeout{10};
  nlohmann::json mqttSection;  // the config file's "mqtt" value, for the MQTT config; null when none
};

// What the command line gave, still as text.
struct ServeArguments {
  std::string configFile;
  std::vector<std::string> scales;  // NAME=DEVICE[,baud=N,protocol=P,framing=F,poll_ms=N]
  std::string listen;               // HOST:PORT
  std::string tokenFile;
  std::vector<std::string> allowOrigins;
  std::string maxStreams;
  std::string requestTimeout;  // seconds
};

// Reads the config file (when named) and applies the arguments; checks the
// result, including that there is at least one scale.
ServeConfig loadConfig(const ServeArguments& arguments);

// The pieces, for the config file and the tests.
ScaleConfig parseScale(const std::string& text);
void parseListen(const std::string& text, ServeConfig& config);
std::string parseOrigin(const std::string& text);
ServeConfig parseConfigText(const std::string& json, const std::string& where);

}  // namespace pondrix::serve
