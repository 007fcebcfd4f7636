#include "sim/tcp_address.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pondrix::sim {
namespace {

constexpr unsigned long kMaxPort = 65535;
constexpr std::size_t kMaxPortDigits = 5;

std::invalid_argument badAddress(std::string_view text, const char* why) {
  return std::invalid_argument("--tcp " + std::string(text) + " " + why +
                               "; give HOST:PORT, for example 127.0.0.1:4001 (port 0 picks a free one)");
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

TcpAddress parseTcpAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) throw badAddress(text, "has no port");
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // "[::1]:4001" divides at its last colon and gives host "::1"; "::1:4001" is refused as
  // ambiguous.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    throw badAddress(text, "needs brackets around an IPv6 host");
  }
  if (host.empty()) throw badAddress(text, "has no host");
  // The order matters: std::stoul throws on empty text and on overflow, so digits and length are
  // checked first. 65536 then fails by value, 000080 by length.
  if (!allDigits(port) || port.size() > kMaxPortDigits || std::stoul(std::string(port)) > kMaxPort) {
    throw badAddress(text, "has no port number from 0 to 65535");
  }
  return TcpAddress{std::string(host), std::string(port)};
}

std::string tcpUrl(const std::string& host, unsigned port) {
  const bool bracket = host.find(':') != std::string::npos;
  return "tcp://" + (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace pondrix::sim
