#include "device/device_name.h"

#include <cctype>

namespace pondrix {
namespace {

constexpr const char* kTcpScheme = "tcp://";
constexpr int kMaxPort = 65535;

bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<int> parsePort(const std::string& text) {
  if (!isDigits(text) || text.size() > 5) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > kMaxPort) return std::nullopt;
  return port;
}

DeviceAddress malformed() {
  DeviceAddress address;
  address.kind = DeviceAddress::Kind::Malformed;
  return address;
}

bool hostCharactersValid(const std::string& host) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '.' && c != '-' && c != '_' && c != ':') return false;
  }
  return true;
}

DeviceAddress parseTcp(const std::string& rest) {
  std::string host;
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return malformed();
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return malformed();
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos) return malformed();  // a bare IPv6 address needs brackets
  }
  const std::optional<int> number = parsePort(port);
  if (host.empty() || !number || !hostCharactersValid(host)) return malformed();
  DeviceAddress address;
  address.kind = DeviceAddress::Kind::Tcp;
  address.host = host;
  address.port = *number;
  return address;
}

bool isPlainComName(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string head = name.substr(0, 3);
  const bool com = std::toupper(static_cast<unsigned char>(head[0])) == 'C' &&
                   std::toupper(static_cast<unsigned char>(head[1])) == 'O' &&
                   std::toupper(static_cast<unsigned char>(head[2])) == 'M';
  return com && isDigits(name.substr(3));
}

}  // namespace

DeviceAddress parseDeviceName(const std::string& name, bool windowsNames) {
  if (name.compare(0, 6, kTcpScheme) == 0) return parseTcp(name.substr(6));
  const std::size_t scheme = name.find("://");
  if (scheme != std::string::npos && scheme > 0) {
    DeviceAddress address;
    address.kind = DeviceAddress::Kind::UnknownScheme;
    return address;
  }
  DeviceAddress address;
  address.path = windowsNames && isPlainComName(name) ? "\\\\.\\" + name : name;
  return address;
}

}  // namespace pondrix
