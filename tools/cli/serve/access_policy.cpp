/*
 * Decides whether an HTTP request may be answered, and supplies the headers a browser needs to
 * read the answer from another origin. check tests the Host, then the Origin, then the bearer
 * token, and returns the first refusal, or nothing when the request may go on. readTokenFile loads
 * the token that the policy is later built with. Host and origin are tested even for requests that
 * need no token.
 */
#include "access_policy.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "serve_config.h"

namespace pondrix::serve {
namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "host:port", "[v6]:port" or "host" to the bare host.
std::string hostPart(const std::string& hostHeader) {
  // "[::1]:8080" gives "::1". Without a closing bracket the whole text is returned, and its
  // leading "[" keeps it from matching a loopback name.
  if (!hostHeader.empty() && hostHeader.front() == '[') {
    const std::size_t close = hostHeader.find(']');
    return close == std::string::npos ? hostHeader : hostHeader.substr(1, close - 1);
  }
  return hostHeader.substr(0, hostHeader.find(':'));
}

std::string trim(const std::string& text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto begin = std::find_if_not(text.begin(), text.end(), space);
  // The reverse search's base() is the position just past the last non-space. For text of spaces
  // only, begin lands at the end and end at the start, so the test below yields an empty string.
  const auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at whatever matches, so the
  // time taken tells nothing about where the first difference is.
  const std::size_t length = std::max(a.size(), b.size());
  // The sizes have to count separately, because the shorter text is padded with zeros below: "a"
  // and "a" followed by a zero byte would otherwise compare equal.
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

// Expects a bare host as hostPart leaves it, without port or brackets.
bool isLoopbackHost(const std::string& host) {
  const std::string name = lower(host);
  return name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0;
}

AccessPolicy::AccessPolicy(std::optional<std::string> token, std::vector<std::string> allowOrigins,
                           bool loopbackListen)
    : token_(std::move(token)), allowOrigins_(std::move(allowOrigins)), loopbackListen_(loopbackListen) {}

bool AccessPolicy::hostAccepted(const std::string& host) const {
  return !loopbackListen_ || host.empty() || isLoopbackHost(hostPart(host));
}

bool AccessPolicy::ownOrigin(const std::string& origin, const std::string& host) const {
  return !host.empty() && lower(origin) == "http://" + lower(host);
}

bool AccessPolicy::allowedOrigin(const std::string& origin) const {
  // Only the incoming origin is lowered, so the entries of allowOrigins_ must already be in lower
  // case.
  return std::find(allowOrigins_.begin(), allowOrigins_.end(), lower(origin)) != allowOrigins_.end();
}

std::optional<ApiResponse> AccessPolicy::check(const ApiRequest& request, bool needsToken) const {
  if (!hostAccepted(request.host)) {
    return errorResponse(403, "forbidden_host",
                         "This service listens on loopback only; reach it as 127.0.0.1 or localhost.");
  }
  // Programs other than browsers usually send no Origin, and skip this test.
  if (request.origin && !ownOrigin(*request.origin, request.host) && !allowedOrigin(*request.origin)) {
    return errorResponse(403, "forbidden_origin",
                         "Pages from " + *request.origin +
                             " may not use this service; add the origin with "
                             "--allow-origin if it should.");
  }
  // Without a configured token, every request that passed the two tests above goes on.
  if (!needsToken || !token_) return std::nullopt;
  const std::string presented = request.authorization.value_or("");
  const std::string scheme = "bearer ";
  // The scheme matches in any case, and something must follow it: "Bearer " alone has just the
  // scheme's 7 characters and gets the message for a missing token.
  const bool bearer = presented.size() > scheme.size() && lower(presented.substr(0, scheme.size())) == scheme;
  if (bearer && constantTimeEqual(trim(presented.substr(scheme.size())), *token_)) return std::nullopt;
  ApiResponse refusal = errorResponse(
      401, "unauthorized",
      bearer
          ? "The token does not match; send the one in the service's token file."
          : "This service needs a token: send 'Authorization: Bearer TOKEN' with the one in its token file.");
  // HTTP requires a 401 answer to name the scheme it expects.
  refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
  return refusal;
}

// The caller's origin is echoed, so the answer differs by origin, and Vary tells caches to keep
// such answers apart. An origin that is merely the service's own gets no headers, as browsers need
// none there.
std::vector<std::pair<std::string, std::string>> AccessPolicy::corsHeaders(const ApiRequest& request) const {
  if (!request.origin || !allowedOrigin(*request.origin)) return {};
  return {{"Access-Control-Allow-Origin", *request.origin},
          {"Vary", "Origin"},
          {"Access-Control-Allow-Methods", "GET, POST"},
          {"Access-Control-Allow-Headers", "Authorization, Content-Type, Last-Event-ID"},
          {"Access-Control-Max-Age", "600"}};
}

std::string readTokenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("Cannot read the token file " + path + ": check its path and permissions.");
  std::string line;
  std::getline(in, line);
  // Trimming removes the "\r" that binary mode keeps from a Windows line ending. check trims the
  // presented token in the same way, so the two compare equal.
  const std::string token = trim(line);
  // The length is taken after trimming, so an empty file or a blank first line is refused here
  // too.
  if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength) {
    throw ConfigError("The token in " + path +
                      " must be 16 to 4096 characters on its first line; make one with "
                      "e.g. 'head -c 24 /dev/urandom | base64'.");
  }
  return token;
}

}  // namespace pondrix::serve
