// Who may use the service: the token, the origins a browser page may come
// from, and the names the service may be reached by.
//
// - With a token, every /v1 and /metrics request needs
//   "Authorization: Bearer TOKEN" (compared in constant time); the page
//   at / and /healthz carry no data and stay open.
// - A request from a browser page carries Origin. It passes when that is
//   the service's own origin or one on the allow-list; any other is
//   refused, so a page elsewhere can neither command nor read the scales.
// - Listening on loopback, the Host header must be a loopback name, so a
//   page that rebinds its own DNS name to 127.0.0.1 is refused too. The
//   header is parsed, not matched by prefix: "localhost", an IPv4 address
//   in 127/8 written as four decimal parts, or "[::1]", each with an
//   optional port, or a name the configuration allows; nothing else
//   ("127.0.0.1.attacker.example", "127.1", "0x7f.0.0.1").
// - A request without Host, or with two Host or two Origin headers, is
//   malformed: whichever a proxy and the service each read, they could
//   disagree, so it is refused before any rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/http/http_exchange.h"

namespace pondrix::serve {

bool constantTimeEqual(std::string_view a, std::string_view b);

// An address to listen on or a host name: "localhost", an IPv4 address in
// 127.0.0.0/8 (four decimal parts), "::1" or "[::1]".
bool isLoopbackHost(const std::string& host);

// A Host header split into its name (lowercase; "[::1]" keeps its brackets)
// and port; none when it is not "name" or "name:port" with a port 1-65535.
struct HostHeader {
  std::string name;
  std::optional<std::uint16_t> port;
};
std::optional<HostHeader> parseHostHeader(const std::string& header);

class AccessPolicy {
 public:
  // allowHosts: names besides the loopback ones a loopback service may be
  // reached by (a hosts-file alias, say), lowercase, without a port.
  AccessPolicy(std::optional<std::string> token, std::vector<std::string> allowOrigins, bool loopbackListen,
               std::vector<std::string> allowHosts = {});

  // The refusal for this request, or none when it may go on. needsToken:
  // whether the path carries data or commands.
  std::optional<ApiResponse> check(const ApiRequest& request, bool needsToken) const;

  // The CORS headers to add to an answer for this request (none unless its
  // origin is on the allow-list).
  std::vector<std::pair<std::string, std::string>> corsHeaders(const ApiRequest& request) const;

  bool tokenRequired() const { return token_.has_value(); }

 private:
  bool ownOrigin(const std::string& origin, const std::string& host) const;
  bool allowedOrigin(const std::string& origin) const;
  bool hostAccepted(const std::string& host) const;
  std::optional<ApiResponse> malformed(const ApiRequest& request) const;

  std::optional<std::string> token_;
  std::vector<std::string> allowOrigins_;
  bool loopbackListen_;
  std::vector<std::string> allowHosts_;
};

// Reads a token file: the first line, without surrounding white space.
// Throws ConfigError when it cannot be read or the token is too short.
std::string readTokenFile(const std::string& path);

}  // namespace pondrix::serve
