// How pondrix serve publishes to an MQTT broker: from the "mqtt" object of
// the config file, then the --mqtt-* options on top. Every mistake is a
// serve::ConfigError with one sentence. No I/O beyond reading the files
// named (the credentials), so the rules can be tested alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pondrix::mqtt {

// What the command line gave, still as text.
struct MqttArguments {
  std::string url;  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
  std::string site;
  std::string prefix;
  std::string readingRate;      // readings a second per scale at most; 0: every change
  std::string credentialsFile;  // two lines: user name, password
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  std::string clientId;
  bool allowCalibration = false;
};

struct Credentials {
  std::string user;
  std::string password;  // never printed
};

struct MqttConfig {
  bool enabled = false;  // an url was given
  std::string host;
  std::uint16_t port = 1883;
  bool tls = false;
  std::string site;
  std::string prefix;    // without a trailing '/'; default pondrix/<site>
  std::string clientId;  // default pondrix-<site>
  double readingRate = 0;
  std::optional<Credentials> credentials;
  std::string caFile;    // empty with tls: the system's certificates
  std::string certFile;  // client certificate, with keyFile
  std::string keyFile;
  bool allowCalibration = false;
  std::chrono::seconds keepalive{30};
};

// What a build without a broker client answers any MQTT setting with.
extern const char* const kNoMqttInThisBuild;

// section: the config file's "mqtt" value (null when none); where names
// the file in messages. brokerClientBuilt is false in builds without
// libmosquitto: an MQTT setting is refused before it is checked, so nobody
// fixes a --site only to hear that MQTT cannot be had at all.
MqttConfig loadMqttConfig(const nlohmann::json& section, const std::string& where,
                          const MqttArguments& arguments, bool brokerClientBuilt = true);

// The pieces, for the tests.
void parseBrokerUrl(const std::string& url, MqttConfig& config);
Credentials parseCredentials(const std::string& text, const std::string& path);

// Where a system keeps the certificate authorities TLS trusts by default;
// "" where OpenSSL cannot read them (Windows), so mqtts:// needs a CA file.
extern const char* const kSystemCaPath;

}  // namespace pondrix::mqtt
