/*
 * Decides whether an HTTP request may use the service and which cross-origin headers a reply
 * carries. AccessPolicy::check goes through the form of the headers, the Host, the Origin and then
 * the bearer token, and returns the first refusal or nothing when the request may proceed. Host
 * and Origin are lowercased before they are compared, so the stored lists must be lowercase too.
 * The helpers above the class recognise loopback addresses and split Host headers, and
 * readTokenFile loads the token from disk.
 */
#include "service/http/access_policy.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "service/config/serve_config.h"

namespace pondrix::serve {
namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The bracketed form is needed because parseHostHeader keeps the brackets in the name.
constexpr const char* kLoopbackV6 = "[::1]";
constexpr std::size_t kIpv4Parts = 4;
constexpr unsigned kLoopbackNet = 127;

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// One part of a dotted quad: 0-255 in decimal without a leading zero (which
// some resolvers read as octal).
std::optional<unsigned> quadPart(std::string_view part) {
  // Three digits at most keep the sum below small, 999 at worst. "0" passes, while "01" and an
  // empty part do not.
  if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char digit : part) value = value * 10 + static_cast<unsigned>(digit - '0');
  if (value > 255) return std::nullopt;
  return value;
}

bool isLoopbackIpv4(std::string_view text) {
  std::vector<unsigned> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::optional<unsigned> value = quadPart(text.substr(0, dot));
    // Stops at a fifth part, so the vector never grows beyond four. A trailing dot leaves an empty
    // part, which quadPart refuses.
    if (!value || parts.size() == kIpv4Parts) return false;
    parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts.size() == kIpv4Parts && parts.front() == kLoopbackNet;
}

// Five digits at most, so stoul sees 99999 at worst and cannot overflow. Port 0 is refused here,
// although --listen accepts it, since no client can connect to it.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  if (!allDigits(text) || text.size() > 5) return std::nullopt;
  const unsigned long value = std::stoul(std::string(text));
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string trim(const std::string& text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto begin = std::find_if_not(text.begin(), text.end(), space);
  // base() of the reverse iterator points just past the last character that is not a space. In a
  // text of spaces only, begin lands at the end and end at the start, which the comparison below
  // turns into an empty string.
  const auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at whatever matches, so the
  // time taken tells nothing about where the first difference is.
  const std::size_t length = std::max(a.size(), b.size());
  // A difference in length is recorded up front, because the padding with 0 below would otherwise
  // make "a" equal to "a" followed by a zero byte.
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // OR only ever sets bits, so one differing byte keeps the result nonzero whatever follows.
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

// Takes a bare host as well as the bracketed one, unlike the Host header check, which always sees
// IPv6 in brackets.
bool isLoopbackHost(const std::string& host) {
  const std::string name = lower(host);
  return name == "localhost" || name == "::1" || name == kLoopbackV6 || isLoopbackIpv4(name);
}

// Splits a Host value into a lowercase name and an optional port: "Till.Local:8080" gives
// "till.local" and 8080. A missing port is fine, but a colon followed by nothing or by an invalid
// port makes the whole header invalid.
std::optional<HostHeader> parseHostHeader(const std::string& header) {
  const std::string text = lower(header);
  std::size_t nameEnd = 0;
  if (!text.empty() && text.front() == '[') {
    nameEnd = text.find(']');
    if (nameEnd == std::string::npos) return std::nullopt;
    ++nameEnd;
  } else {
    // find gives npos without a colon; min turns that into the text's length, so the name takes up
    // everything.
    nameEnd = std::min(text.find(':'), text.size());
  }
  HostHeader parsed{text.substr(0, nameEnd), std::nullopt};
  if (parsed.name.empty()) return std::nullopt;
  if (nameEnd == text.size()) return parsed;
  if (text[nameEnd] != ':') return std::nullopt;
  parsed.port = portNumber(std::string_view(text).substr(nameEnd + 1));
  if (!parsed.port) return std::nullopt;
  return parsed;
}

AccessPolicy::AccessPolicy(std::optional<std::string> token, std::vector<std::string> allowOrigins,
                           bool loopbackListen, std::vector<std::string> allowHosts)
    : token_(std::move(token)),
      allowOrigins_(std::move(allowOrigins)),
      loopbackListen_(loopbackListen),
      allowHosts_(std::move(allowHosts)) {
  // Origins get no such treatment here, so the caller has to pass them in lower case, as
  // parseOrigin returns them.
  for (std::string& name : allowHosts_) name = lower(name);
}

bool AccessPolicy::hostAccepted(const std::string& host) const {
  if (!loopbackListen_) return true;
  const std::optional<HostHeader> parsed = parseHostHeader(host);
  if (!parsed) return false;
  return parsed->name == "localhost" || parsed->name == kLoopbackV6 || isLoopbackIpv4(parsed->name) ||
         std::find(allowHosts_.begin(), allowHosts_.end(), parsed->name) != allowHosts_.end();
}

std::optional<ApiResponse> AccessPolicy::malformed(const ApiRequest& request) const {
  if (!request.repeated.empty()) {
    return errorResponse(
        400, "duplicate_header",
        "The request has more than one " + request.repeated.front() + " header; send exactly one.");
  }
  // check dereferences request.host right after this test, so an absent host must be refused here.
  if (!request.host || request.host->empty()) {
    return errorResponse(400, "missing_host",
                         "The request has no Host header; send the service's address in one, e.g. "
                         "'Host: 127.0.0.1:8470'.");
  }
  return std::nullopt;
}

bool AccessPolicy::ownOrigin(const std::string& origin, const std::string& host) const {
  return !host.empty() && lower(origin) == "http://" + lower(host);
}

bool AccessPolicy::allowedOrigin(const std::string& origin) const {
  return std::find(allowOrigins_.begin(), allowOrigins_.end(), lower(origin)) != allowOrigins_.end();
}

std::optional<ApiResponse> AccessPolicy::check(const ApiRequest& request, bool needsToken) const {
  if (std::optional<ApiResponse> refusal = malformed(request)) return refusal;
  const std::string& host = *request.host;
  if (!hostAccepted(host)) {
    return errorResponse(403, "forbidden_host",
                         "This service listens on loopback only; reach it as 127.0.0.1 or localhost (or "
                         "add the name to \"allow_hosts\" in the config file).");
  }
  // A request without an Origin header, as non-browser clients usually send, passes this step.
  if (request.origin && !ownOrigin(*request.origin, host) && !allowedOrigin(*request.origin)) {
    return errorResponse(403, "forbidden_origin",
                         "Pages from " + *request.origin +
                             " may not use this service; add the origin with "
                             "--allow-origin if it should.");
  }
  // With no token configured, even calls that need one go through once Host and Origin are
  // accepted.
  if (!needsToken || !token_) return std::nullopt;
  const std::string presented = request.authorization.value_or("");
  const std::string scheme = "bearer ";
  // The size must be greater than the scheme's 7 characters, so "Bearer " with nothing after it
  // counts as no token. The scheme is matched in any case; the token itself is case-sensitive.
  const bool bearer = presented.size() > scheme.size() && lower(presented.substr(0, scheme.size())) == scheme;
  if (bearer && constantTimeEqual(trim(presented.substr(scheme.size())), *token_)) return std::nullopt;
  ApiResponse refusal = errorResponse(
      401, "unauthorized",
      bearer
          ? "The token does not match; send the one in the service's token file."
          : "This service needs a token: send 'Authorization: Bearer TOKEN' with the one in its token file.");
  // HTTP requires this header on a 401 reply.
  refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
  return refusal;
}

// The service's own origin gets no headers, since same-origin requests need none.
std::vector<std::pair<std::string, std::string>> AccessPolicy::corsHeaders(const ApiRequest& request) const {
  if (!request.origin || !allowedOrigin(*request.origin)) return {};
  // Echoes the one matching origin, as the header holds a single value. Because the reply then
  // depends on the request, Vary keeps caches from serving it to another origin.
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
  // On an empty file this leaves the line empty, and the length check below refuses it. trim also
  // removes the '\r' that binary mode keeps from a CRLF ending.
  std::getline(in, line);
  std::string token = trim(line);
  if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength) {
    throw ConfigError("The token in " + path +
                      " must be 16 to 4096 characters on its first line; make one with "
                      "e.g. 'head -c 24 /dev/urandom | base64'.");
  }
  return token;
}

}  // namespace pondrix::serve
