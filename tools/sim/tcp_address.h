#pragma once

#include <string>
#include <string_view>

namespace pondrix::sim {

// HOST:PORT as given to --tcp. An IPv6 host is written in brackets
// ("[::1]:4001"); port 0 asks the system for a free one.
struct TcpAddress {
  std::string host;
  std::string port;
};

// Throws std::invalid_argument with a sentence naming the fault.
TcpAddress parseTcpAddress(std::string_view text);
// "tcp://host:port", the host in brackets when it holds a colon.
std::string tcpUrl(const std::string& host, unsigned port);

}  // namespace pondrix::sim
