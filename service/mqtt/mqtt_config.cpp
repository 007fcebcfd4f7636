/*
 * Builds the MQTT configuration from the "mqtt" section of the config file and the command line,
 * and throws ConfigError with a sentence for the user at the first thing wrong. loadMqttConfig
 * drives it: the section is parsed into the same argument type the command line uses, the two are
 * merged, and only the merged values are checked. The broker URL is taken apart before the TLS
 * files are looked at, because its scheme decides whether they are allowed.
 */
#include "service/mqtt/mqtt_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "service/config/serve_config.h"

namespace pondrix::mqtt {

#ifdef _WIN32
// Windows keeps its authorities in the certificate store, which OpenSSL does not read.
const char* const kSystemCaPath = "";
#else
const char* const kSystemCaPath = "/etc/ssl/certs";
#endif

namespace {

using serve::ConfigError;

constexpr std::uint16_t kPlainPort = 1883;
constexpr std::uint16_t kTlsPort = 8883;
constexpr std::size_t kMaxSiteLength = 64;
constexpr std::size_t kMaxPrefixLength = 200;
constexpr double kMaxReadingRate = 1000;
constexpr std::size_t kMaxCredentialsBytes = 4096;

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7f can be.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

void checkSite(const std::string& site) {
  if (site.empty() || site.size() > kMaxSiteLength || !std::all_of(site.begin(), site.end(), nameCharacter)) {
    throw ConfigError(
        "The MQTT site '" + site +
        "' must be 1 to 64 letters, digits, '-' or '_' (it becomes part of every topic), e.g. gate-3.");
  }
}

// A topic prefix: levels of printable characters without the wildcards.
void checkPrefix(const std::string& prefix) {
  // Compared as unsigned, so bytes above 0x7f pass and levels in UTF-8 are accepted; control
  // characters and the space are not.
  const bool printable = std::all_of(
      prefix.begin(), prefix.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
  // The empty test comes first because front() and back() need at least one character. An empty
  // level shows as a slash at either end or as two in a row, as in a//b.
  const bool good = !prefix.empty() && prefix.size() <= kMaxPrefixLength && printable &&
                    prefix.find_first_of("+#") == std::string::npos && prefix.front() != '/' &&
                    prefix.back() != '/' && prefix.find("//") == std::string::npos && prefix.front() != '$';
  if (!good) {
    throw ConfigError(
        "The MQTT prefix '" + prefix +
        "' must be topic levels such as pondrix/gate-3: no '+', '#', spaces, empty levels, or a "
        "leading '$' or '/'.");
  }
}

double parseRate(const std::string& text) {
  std::istringstream in(text);
  double rate = -1;
  in >> rate;
  // Reaching the end of the text is what rules out leftovers: "5" is read to the end, while "5x"
  // and "5 " stop short of it and are refused.
  if (text.empty() || !in.eof() || in.fail() || !std::isfinite(rate) || rate < 0 || rate > kMaxReadingRate) {
    throw ConfigError("The MQTT reading rate '" + text +
                      "' must be a number of readings a second from 0 to 1000 (0: every change).");
  }
  return rate;
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ConfigError("Cannot read the MQTT credentials file " + path + ": check its path and permissions.");
  // One byte more than the limit is asked for: a file of 4096 bytes fits, a longer one comes back
  // as 4097 and is refused without being read whole.
  std::string text(kMaxCredentialsBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxCredentialsBytes) {
    throw ConfigError("The MQTT credentials file " + path +
                      " is larger than 4 KiB: it should hold two lines.");
  }
  return text;
}

void checkReadable(const std::string& path, const char* what) {
  // An empty path means the option was not given. Otherwise the file is only opened, not parsed,
  // so a wrong path or missing permission is reported while the configuration loads.
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ConfigError(std::string("Cannot read the MQTT ") + what + " " + path +
                      ": check its path and permissions.");
}

struct Section {
  MqttArguments values;
  bool haveAllowCalibration = false;
};

std::string stringKey(const nlohmann::json& object, const char* key, const std::string& where) {
  // A missing key and an empty string give the same result, which merge takes as "not given".
  if (!object.contains(key)) return "";
  if (!object[key].is_string()) throw ConfigError(where + ": \"mqtt\": \"" + key + "\" must be a string.");
  return object[key].get<std::string>();
}

Section parseSection(const nlohmann::json& root, const std::string& where) {
  Section section;
  // No section at all is fine: everything then comes from the command line.
  if (root.is_null()) return section;
  if (!root.is_object()) throw ConfigError(where + ": \"mqtt\" must be an object.");
  const std::set<std::string> known = {
      "url",     "site",      "prefix",   "reading_rate", "credentials_file",
      "ca_file", "cert_file", "key_file", "client_id",    "allow_calibration"};
  for (const auto& item : root.items()) {
    // Refused rather than skipped, so that a misspelt key does not silently leave its setting at
    // the default.
    if (!known.count(item.key()))
      throw ConfigError(where + ": \"mqtt\" has an unknown key '" + item.key() + "'.");
  }
  MqttArguments& v = section.values;
  v.url = stringKey(root, "url", where);
  v.site = stringKey(root, "site", where);
  v.prefix = stringKey(root, "prefix", where);
  v.credentialsFile = stringKey(root, "credentials_file", where);
  v.caFile = stringKey(root, "ca_file", where);
  v.certFile = stringKey(root, "cert_file", where);
  v.keyFile = stringKey(root, "key_file", where);
  v.clientId = stringKey(root, "client_id", where);
  if (root.contains("reading_rate")) {
    if (!root["reading_rate"].is_number())
      throw ConfigError(where + ": \"mqtt\": \"reading_rate\" must be a number.");
    // Turned back into text so that the file's rate and the command line's go through the same
    // range check in parseRate.
    v.readingRate = root["reading_rate"].dump();
  }
  if (root.contains("allow_calibration")) {
    if (!root["allow_calibration"].is_boolean()) {
      throw ConfigError(where + ": \"mqtt\": \"allow_calibration\" must be true or false.");
    }
    v.allowCalibration = root["allow_calibration"].get<bool>();
    section.haveAllowCalibration = true;
  }
  return section;
}

// The command line wins over the file, field by field.
MqttArguments merge(const Section& file, const MqttArguments& line) {
  MqttArguments merged = file.values;
  // Empty means "not given", so an empty option on the command line cannot clear a value from the
  // file.
  const auto take = [](std::string& into, const std::string& from) {
    if (!from.empty()) into = from;
  };
  take(merged.url, line.url);
  take(merged.site, line.site);
  take(merged.prefix, line.prefix);
  take(merged.readingRate, line.readingRate);
  take(merged.credentialsFile, line.credentialsFile);
  take(merged.caFile, line.caFile);
  take(merged.certFile, line.certFile);
  take(merged.keyFile, line.keyFile);
  take(merged.clientId, line.clientId);
  // Either place can turn this on; a false from the command line leaves the file's true in force.
  merged.allowCalibration = line.allowCalibration || file.values.allowCalibration;
  return merged;
}

// Needs config.tls, so parseBrokerUrl must have run. The paths are copied into config only after
// every check has passed.
void applyTls(const MqttArguments& given, MqttConfig& config) {
  if (!config.tls && (!given.caFile.empty() || !given.certFile.empty() || !given.keyFile.empty())) {
    throw ConfigError("A CA file or client certificate needs TLS: give the broker as mqtts://HOST[:PORT].");
  }
  // The two differ exactly when one of the pair is given without the other.
  if (given.certFile.empty() != given.keyFile.empty()) {
    throw ConfigError(
        "A client certificate needs its key and the key its certificate: give both --mqtt-cert-file "
        "and --mqtt-key-file.");
  }
  if (config.tls && given.caFile.empty() && *kSystemCaPath == '\0') {
    throw ConfigError(
        "This build cannot read the system's certificate authorities: give the CA certificates that "
        "signed the broker's certificate as a PEM file with --mqtt-ca-file FILE.");
  }
  checkReadable(given.caFile, "CA file");
  checkReadable(given.certFile, "client certificate");
  checkReadable(given.keyFile, "client key");
  config.caFile = given.caFile;
  config.certFile = given.certFile;
  config.keyFile = given.keyFile;
}

}  // namespace

void parseBrokerUrl(const std::string& url, MqttConfig& config) {
  const std::string usage = "The MQTT broker '" + url +
                            "' must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], "
                            "e.g. mqtt://broker.local:1883.";
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
    config.tls = false;
  } else if (url.rfind("mqtts://", 0) == 0) {
    rest = url.substr(8);
    config.tls = true;
  } else {
    throw ConfigError(usage);
  }
  // Just one slash is forgiven. A path, or a second slash, stays in the host or port and fails the
  // checks below.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest;
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // Index 1 would mean empty brackets, so a host needs the closing bracket at 2 or later.
    if (close == std::string::npos || close < 2) throw ConfigError(usage);
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw ConfigError(usage);
      port = rest.substr(close + 2);
    }
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  // The colon is allowed for the IPv6 addresses that come out of the brackets.
  const bool hostGood = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
  });
  if (!hostGood) throw ConfigError(usage);
  config.host = host;
  config.port = config.tls ? kTlsPort : kPlainPort;
  // "broker" alone takes the default port, but "broker:" announces a port and gives none, so it is
  // refused.
  if (rest.find(':') != std::string::npos && rest.front() != '[' && port.empty()) throw ConfigError(usage);
  if (!port.empty()) {
    // Five digits at most keep stol from overflowing. Text that is too long or not a number
    // becomes 0 and so shares the range error: 99999 fails as too large, 123456 as 0.
    const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit);
    const long number = digits ? std::stol(port) : 0;
    if (number < 1 || number > 65535) {
      throw ConfigError("The port of the MQTT broker '" + url + "' must be a number from 1 to 65535.");
    }
    config.port = static_cast<std::uint16_t>(number);
  }
}

Credentials parseCredentials(const std::string& text, const std::string& path) {
  std::istringstream in(text);
  Credentials credentials;
  std::getline(in, credentials.user);
  std::getline(in, credentials.password);
  // The file is read in binary, so a Windows line ending leaves its '\r' on the line. One is
  // removed; spaces are kept as part of the name or password.
  for (std::string* field : {&credentials.user, &credentials.password}) {
    if (!field->empty() && field->back() == '\r') field->pop_back();
  }
  std::string extra;
  while (std::getline(in, extra)) {
    // Blank lines after the password are accepted, so extra newlines at the end of the file do no
    // harm.
    if (extra.find_first_not_of(" \t\r") != std::string::npos) {
      throw ConfigError("The MQTT credentials file " + path +
                        " must hold two lines, the user name and the password, and nothing after them.");
    }
  }
  // Also catches an empty file or one with a single line, where getline leaves the field empty.
  if (credentials.user.empty() || credentials.password.empty()) {
    throw ConfigError("The MQTT credentials file " + path +
                      " must hold two lines: the user name, then the password.");
  }
  return credentials;
}

const char* const kNoMqttInThisBuild =
    "This build of pondrix has no MQTT (it is built without libmosquitto): publish from a build with it (the "
    "Linux packages and the Windows archive have it), or leave out --mqtt and \"mqtt\".";

// Merges first and checks afterwards, so a bad value in the file does not matter when the command
// line replaces it; a wrong type or unknown key in the file still fails.
MqttConfig loadMqttConfig(const nlohmann::json& section, const std::string& where,
                          const MqttArguments& arguments, bool brokerClientBuilt) {
  const MqttArguments given = merge(parseSection(section, where), arguments);
  MqttConfig config;
  const bool mqttNamed =
      !given.url.empty() || !given.site.empty() || !given.prefix.empty() || !given.credentialsFile.empty();
  // Thrown only when MQTT was asked for, so a build without the client still starts with a
  // configuration that does not name it.
  if (mqttNamed && !brokerClientBuilt) throw ConfigError(kNoMqttInThisBuild);
  if (given.url.empty()) {
    if (mqttNamed) {
      throw ConfigError(
          "MQTT options need a broker: give --mqtt mqtt://HOST[:PORT] (or \"url\" in \"mqtt\").");
    }
    // No broker and none of the options above: the default configuration goes back untouched.
    return config;
  }
  config.enabled = true;
  parseBrokerUrl(given.url, config);
  if (given.site.empty()) {
    throw ConfigError(
        "Publishing to MQTT needs a site name for the topics: give --site NAME, e.g. --site gate-3.");
  }
  checkSite(given.site);
  config.site = given.site;
  // Site gate-3 gives the prefix pondrix/gate-3 and, below, the client id pondrix-gate-3. A given
  // prefix replaces the whole default, and the site is not appended to it.
  config.prefix = given.prefix.empty() ? "pondrix/" + given.site : given.prefix;
  checkPrefix(config.prefix);
  config.clientId = given.clientId.empty() ? "pondrix-" + given.site : given.clientId;
  // The limit covers the default id too: "pondrix-" takes 8 characters, so a site longer than 56
  // needs a client id of its own. Emptiness needs no test, as an empty id has just been replaced.
  if (config.clientId.size() > 64 ||
      !std::all_of(config.clientId.begin(), config.clientId.end(), nameCharacter)) {
    throw ConfigError("The MQTT client id '" + config.clientId +
                      "' must be 1 to 64 letters, digits, '-' or '_'.");
  }
  if (!given.readingRate.empty()) config.readingRate = parseRate(given.readingRate);
  if (!given.credentialsFile.empty()) {
    // The path is passed along only to name the file in errors; the contents are never quoted in
    // them.
    config.credentials = parseCredentials(readSmallFile(given.credentialsFile), given.credentialsFile);
  }
  applyTls(given, config);
  config.allowCalibration = given.allowCalibration;
  return config;
}

}  // namespace pondrix::mqtt
