/*
 * Builds a ServeConfig from a JSON config file and command-line text, throwing ConfigError at the
 * first mistake it meets. loadConfig starts from the struct's defaults, takes over the parsed file
 * when one is named, then applies the arguments; single values from the command line replace the
 * file's, while scales and origins are appended. Both routes share the same checks for names,
 * baud, protocol, framing and poll rate, so a scale obeys one set of rules wherever it was
 * written. The text passed down as "where" or "whole" exists only to make messages point at the
 * source of the mistake.
 */
#include "service/config/serve_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "client/protocol_choice.h"

namespace pondrix::serve {
namespace {

// The error sentences below spell these limits out as literals (32, 10000, 3600, 1 MiB), so a
// changed value needs its sentence changed too.
constexpr std::size_t kMaxNameLength = 32;
constexpr std::size_t kMaxStreamsLimit = 10000;
constexpr long kMaxRequestTimeoutSeconds = 3600;
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// The cast matters because isalnum is undefined for negative values, which a plain char holding a
// non-ASCII byte can have.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Reads an unsigned decimal within [low, high] and gives nullopt for everything else. Only digits
// pass, so a sign, a space or a decimal point is refused, while leading zeros are accepted.
std::optional<long> wholeNumber(const std::string& text, long low, long high) {
  // Nine digits at most keeps stol from overflowing even where long has 32 bits: 999999999 is
  // below 2147483647. A longer text is refused before it is converted.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
    return std::nullopt;
  const long value = std::stol(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "whole" is only quoted in the message: the full --scale text from the command line, or the name
// itself from the config file.
void checkName(const std::string& name, const std::string& whole) {
  if (name.empty() || name.size() > kMaxNameLength || !std::all_of(name.begin(), name.end(), nameCharacter)) {
    throw ConfigError("Scale name in '" + whole +
                      "' must be 1 to 32 letters, digits, '-' or '_' (it becomes part of the URL).");
  }
}

int parseBaud(const std::string& text, const std::string& whole) {
  // The upper bound also guarantees that the cast to int below loses nothing.
  const std::optional<long> baud = wholeNumber(text, 1, 4000000);
  if (!baud) throw ConfigError("Baud rate in '" + whole + "' must be a whole number such as 9600.");
  return static_cast<int>(*baud);
}

// where: how the sentence names the scale's key ("--scale 'a=...': protocol").
void setProtocol(ScaleConfig& scale, const std::string& name, const std::string& where) {
  // protocolProblem answers with a ready sentence when the name is wrong and with nothing when it
  // is fine, so the scale is changed only after the check.
  if (std::optional<std::string> problem = client::protocolProblem(where, name)) throw ConfigError(*problem);
  scale.protocol = name;
}

void setFraming(ScaleConfig& scale, const std::string& text, const std::string& where) {
  if (std::optional<std::string> problem = client::framingProblem(where, text)) throw ConfigError(*problem);
  // Stores the normalised form, not the text as typed: "7e1" becomes "7E1". The conversion comes
  // after the check, so it sees accepted framings only.
  scale.framing = client::framingText(text);
}

// Takes long long so that the range check sees the full number. Narrowed first, 4294967297 would
// typically turn into 1 and pass as a valid rate.
void setPoll(ScaleConfig& scale, long long milliseconds, const std::string& where) {
  if (std::optional<std::string> problem = client::pollProblem(where, milliseconds))
    throw ConfigError(*problem);
  scale.pollMs = static_cast<int>(milliseconds);
}

// Returns the file's bytes unchanged. An empty file gives an empty string, which parseConfigText
// then refuses as invalid JSON.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("Cannot read the config file " + path + ": check its path and permissions.");
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // Exactly 1048576 bytes still passes; one more is refused.
  if (content.size() > kMaxConfigBytes)
    throw ConfigError("The config file " + path + " is larger than 1 MiB.");
  return content;
}

// Refuses keys outside the known set, so a misspelt key stops the start instead of being silently
// ignored. It looks at one level only, and callers first make sure that the value is an object,
// since items() on an array would yield indexes as keys.
void checkKeys(const nlohmann::json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& item : object.items()) {
    if (!known.count(item.key())) throw ConfigError(where + ": unknown key '" + item.key() + "'.");
  }
}

void applyProtocolKeys(const nlohmann::json& entry, ScaleConfig& scale, const std::string& where) {
  const std::string of = where + ": scale '" + scale.name + "': ";
  // Both types are checked before either value is read, because get<std::string> on another type
  // throws the JSON library's own exception instead of a ConfigError. contains comes first since
  // operator[] on a const object needs the key to exist.
  for (const char* key : {"protocol", "framing"}) {
    if (entry.contains(key) && !entry[key].is_string())
      throw ConfigError(of + "\"" + key + "\" must be a string, such as \"" +
                        (key == std::string("protocol") ? "8217" : "7E1") + "\".");
  }
  if (entry.contains("protocol"))
    setProtocol(scale, entry["protocol"].get<std::string>(), of + "\"protocol\"");
  if (entry.contains("framing")) setFraming(scale, entry["framing"].get<std::string>(), of + "\"framing\"");
  if (!entry.contains("poll_ms")) return;
  const nlohmann::json& poll = entry["poll_ms"];
  const std::string what = of + "\"poll_ms\"";
  // A fraction such as 0.5 or a string such as "200" has no integer to check. Asking about 0,
  // which is never a valid rate, yields the usual sentence, and the dereference relies on 0 being
  // refused.
  if (!poll.is_number_integer()) {
    throw ConfigError(*client::pollProblem(what, 0));
  }
  setPoll(scale, poll.get<long long>(), what);
}

// Builds one scale from an entry of "scales". Keys that are absent leave the defaults of
// ScaleConfig in place, such as 9600 baud.
ScaleConfig scaleFromJson(const nlohmann::json& entry, const std::string& where) {
  if (!entry.is_object()) throw ConfigError(where + ": each entry of \"scales\" must be an object.");
  checkKeys(entry, {"name", "device", "baud", "protocol", "framing", "poll_ms"}, where);
  // Presence is tested before type in each pair, as reading a missing key of a const object is
  // undefined.
  if (!entry.contains("name") || !entry["name"].is_string() || !entry.contains("device") ||
      !entry["device"].is_string()) {
    throw ConfigError(where + ": each scale needs \"name\" and \"device\" as strings.");
  }
  ScaleConfig scale;
  scale.name = entry["name"].get<std::string>();
  scale.device = entry["device"].get<std::string>();
  checkName(scale.name, scale.name);
  if (scale.device.empty()) throw ConfigError(where + ": scale '" + scale.name + "' has an empty device.");
  if (entry.contains("baud")) {
    // The JSON type must be an unsigned integer, so -1, 9600.5 and "9600" all stop here.
    if (!entry["baud"].is_number_unsigned()) throw ConfigError(where + ": \"baud\" must be a whole number.");
    // Goes back through text so that file and command line share parseBaud's range: 19200 becomes
    // "19200" and then 19200 again, while 0 is refused there.
    scale.baud = parseBaud(std::to_string(entry["baud"].get<unsigned long>()), scale.name);
  }
  applyProtocolKeys(entry, scale, where);
  return scale;
}

// The caller must have checked that the key is present; only the type is checked here.
std::string stringKey(const nlohmann::json& object, const char* key, const std::string& where) {
  if (!object[key].is_string()) throw ConfigError(where + ": \"" + key + "\" must be a string.");
  return object[key].get<std::string>();
}

// As with stringKey, the key must exist. Negative numbers and fractions are refused by type, so
// the callers need to check only the range.
unsigned long numberKey(const nlohmann::json& object, const char* key, const std::string& where) {
  if (!object[key].is_number_unsigned())
    throw ConfigError(where + ": \"" + key + "\" must be a whole number.");
  return object[key].get<unsigned long>();
}

void applyNumbers(const nlohmann::json& root, ServeConfig& config, const std::string& where) {
  if (root.contains("max_streams")) {
    const unsigned long streams = numberKey(root, "max_streams", where);
    if (streams < 1 || streams > kMaxStreamsLimit)
      throw ConfigError(where + ": \"max_streams\" must be 1 to 10000.");
    config.maxStreams = streams;
  }
  if (root.contains("request_timeout_s")) {
    const unsigned long seconds = numberKey(root, "request_timeout_s", where);
    if (seconds < 1 || seconds > kMaxRequestTimeoutSeconds) {
      throw ConfigError(where + ": \"request_timeout_s\" must be 1 to 3600.");
    }
    config.requestTimeout = std::chrono::seconds(seconds);
  }
}

// Every scale enters the config here, from the file or from the command line, so a name clash
// between the two is caught as well. The comparison is exact: "Deck" and "deck" are two scales.
void addScale(ServeConfig& config, ScaleConfig scale) {
  const auto same = [&scale](const ScaleConfig& other) { return other.name == scale.name; };
  if (std::any_of(config.scales.begin(), config.scales.end(), same)) {
    throw ConfigError("Scale name '" + scale.name + "' is given twice: give each scale its own name.");
  }
  config.scales.push_back(std::move(scale));
}

// An empty string counts as "not given" and leaves the file's value or the default alone. Scales
// and origins are added to those already in the config.
void applyArguments(const ServeArguments& arguments, ServeConfig& config) {
  for (const std::string& scale : arguments.scales) addScale(config, parseScale(scale));
  if (!arguments.listen.empty()) parseListen(arguments.listen, config);
  if (!arguments.tokenFile.empty()) config.tokenFile = arguments.tokenFile;
  for (const std::string& origin : arguments.allowOrigins) config.allowOrigins.push_back(parseOrigin(origin));
  if (!arguments.maxStreams.empty()) {
    const std::optional<long> streams = wholeNumber(arguments.maxStreams, 1, kMaxStreamsLimit);
    if (!streams) throw ConfigError("--max-streams must be a whole number from 1 to 10000.");
    config.maxStreams = static_cast<std::size_t>(*streams);
  }
  if (!arguments.requestTimeout.empty()) {
    const std::optional<long> seconds = wholeNumber(arguments.requestTimeout, 1, kMaxRequestTimeoutSeconds);
    if (!seconds) throw ConfigError("--request-timeout must be a whole number of seconds from 1 to 3600.");
    config.requestTimeout = std::chrono::seconds(*seconds);
  }
}

// One KEY=VALUE of --scale NAME=DEVICE,KEY=VALUE,...
void applyScaleOption(ScaleConfig& scale, const std::string& option, const std::string& whole) {
  const std::size_t equals = option.find('=');
  const std::string key = option.substr(0, equals);
  // The npos case needs its own branch: npos + 1 wraps to 0, which would make the whole option its
  // own value.
  const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
  const std::string where = "--scale '" + whole + "': " + key;
  if (equals == std::string::npos ||
      (key != "baud" && key != "protocol" && key != "framing" && key != "poll_ms")) {
    throw ConfigError("Unknown scale option '" + option + "' in '" + whole +
                      "': give baud=N, protocol=NAME, framing=8N1 or poll_ms=N.");
  }
  // At most one of these matches. A key given twice is applied twice, so the last value stays.
  if (key == "baud") scale.baud = parseBaud(value, whole);
  if (key == "protocol") setProtocol(scale, value, where);
  if (key == "framing") setFraming(scale, value, where);
  if (key != "poll_ms") return;
  // The bound here is wider than the valid range so that 1000 reaches pollProblem as itself. Text
  // that is no number, such as "fast", becomes 0 and is refused there too; the typed value is put
  // into the message through "where".
  const std::optional<long> poll = wholeNumber(value, 0, 999999);
  setPoll(scale, poll.value_or(0), where + " '" + value + "'");
}

}  // namespace

ScaleConfig parseScale(const std::string& text) {
  // Splits at the first '=', so a device may contain more of them: "x=/dev/serial/by-id/usb-a=b"
  // gives the name "x" and keeps "usb-a=b" whole.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    throw ConfigError("--scale '" + text +
                      "' must be NAME=DEVICE, e.g. counter=/dev/ttyUSB0 or deck=tcp://10.0.0.7:4001.");
  }
  ScaleConfig scale;
  scale.name = text.substr(0, equals);
  checkName(scale.name, text);
  std::vector<std::string> parts;
  std::istringstream rest(text.substr(equals + 1));
  // The first part is the device and the rest are options, so a device path cannot contain a
  // comma. A trailing comma adds no part, but an empty part between two commas reaches
  // applyScaleOption and is refused.
  for (std::string part; std::getline(rest, part, ',');) parts.push_back(part);
  if (parts.empty() || parts.front().empty())
    throw ConfigError("--scale '" + text + "' names no device after '='.");
  scale.device = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) applyScaleOption(scale, parts[i], text);
  return scale;
}

void parseListen(const std::string& text, ServeConfig& config) {
  // The last colon separates the port, which leaves the colons of an IPv6 address in the host:
  // "[::1]:9000" splits into "[::1]" and "9000".
  const std::size_t colon = text.rfind(':');
  const std::string usage = "--listen '" + text + "' must be HOST:PORT, e.g. 127.0.0.1:8470 or [::1]:8470.";
  if (colon == std::string::npos || colon == 0) throw ConfigError(usage);
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // At least three characters means something stands between the brackets, so "[]" is refused.
    // "[::1:80" fails as well, because its host part "[::1" lacks the closing bracket.
    if (host.size() < 3 || host.back() != ']') throw ConfigError(usage);
    host = host.substr(1, host.size() - 2);
  }
  const std::optional<long> port = wholeNumber(text.substr(colon + 1), 0, 65535);
  if (!port) throw ConfigError("The port in --listen '" + text + "' must be a number from 0 to 65535.");
  // Both fields are written only after host and port have passed, so a refused text leaves the
  // config as it was.
  config.host = host == "localhost" ? "127.0.0.1" : host;
  config.port = static_cast<std::uint16_t>(*port);
}

std::string parseOrigin(const std::string& text) {
  const std::size_t scheme = text.find("://");
  const std::string name = scheme == std::string::npos ? "" : text.substr(0, scheme);
  const bool good = (name == "http" || name == "https") && text.size() > scheme + 3 && text.back() != '/' &&
                    text.find('/', scheme + 3) == std::string::npos &&
                    std::none_of(text.begin(), text.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  if (!good) {
    throw ConfigError("Origin '" + text +
                      "' must be scheme://host[:port] without a path, e.g. http://till.local:8080.");
  }
  std::string lower = text;
  // AccessPolicy lowercases the request's Origin header and compares it with these entries as
  // stored, so they have to be lowercase already.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

namespace {

// Checks the list and returns the names with their case kept; AccessPolicy lowercases them when it
// is built.
std::vector<std::string> hostNames(const nlohmann::json& list, const std::string& where) {
  const std::string shape = where + ": \"allow_hosts\" must be a list of host names such as \"till.local\".";
  if (!list.is_array()) throw ConfigError(shape);
  std::vector<std::string> names;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_string()) throw ConfigError(shape);
    const std::string name = entry.get<std::string>();
    // A colon is not among the accepted characters, which rules out "till.local:8470", full URLs
    // and IPv6 addresses.
    const bool plain =
        !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
        });
    if (!plain) {
      throw ConfigError(where + ": \"" + name +
                        "\" in \"allow_hosts\" is not a host name; give letters, digits, '.' and '-' "
                        "without a port.");
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

ServeConfig parseConfigText(const std::string& json, const std::string& where) {
  nlohmann::json root;
  try {
    // Translates the library's parse error so that callers see broken JSON as a ConfigError like
    // the other mistakes.
    root = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& error) {
    throw ConfigError(where + " is not valid JSON (" + error.what() + ").");
  }
  if (!root.is_object()) throw ConfigError(where + " must hold one JSON object.");
  checkKeys(root,
            {"listen", "scales", "token_file", "allow_origins", "allow_hosts", "max_streams",
             "request_timeout_s", "mqtt"},
            where);
  ServeConfig config;
  if (root.contains("listen")) parseListen(stringKey(root, "listen", where), config);
  if (root.contains("token_file")) config.tokenFile = stringKey(root, "token_file", where);
  if (root.contains("allow_origins")) {
    if (!root["allow_origins"].is_array())
      throw ConfigError(where + ": \"allow_origins\" must be a list of strings.");
    for (const nlohmann::json& origin : root["allow_origins"]) {
      if (!origin.is_string()) throw ConfigError(where + ": \"allow_origins\" must be a list of strings.");
      config.allowOrigins.push_back(parseOrigin(origin.get<std::string>()));
    }
  }
  if (root.contains("allow_hosts")) config.allowHosts = hostNames(root["allow_hosts"], where);
  applyNumbers(root, config, where);
  // Copied without a look at its type or keys. When the key is absent the member stays null.
  if (root.contains("mqtt")) config.mqttSection = root["mqtt"];
  if (root.contains("scales")) {
    if (!root["scales"].is_array()) throw ConfigError(where + ": \"scales\" must be a list of objects.");
    // Scales are added one at a time, so the file's order is kept and a repeated name is found at
    // its second use.
    for (const nlohmann::json& entry : root["scales"]) addScale(config, scaleFromJson(entry, where));
  }
  return config;
}

ServeConfig loadConfig(const ServeArguments& arguments) {
  ServeConfig config;
  if (!arguments.configFile.empty()) {
    // Replaces the whole config, so this has to happen before the arguments are applied.
    config = parseConfigText(readFile(arguments.configFile), "The config file " + arguments.configFile);
  }
  applyArguments(arguments, config);
  // Checked only after both sources are merged, since either one may supply the scale;
  // parseConfigText alone accepts a file without scales.
  if (config.scales.empty()) {
    throw ConfigError(
        "Name at least one scale: --scale NAME=DEVICE (e.g. counter=/dev/ttyUSB0) or \"scales\" in "
        "--config.");
  }
  return config;
}

}  // namespace pondrix::serve
