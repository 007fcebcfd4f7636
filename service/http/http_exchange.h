// A request and a response as the service's routes see them, apart from
// the HTTP library, so the routes and the rules can be tested without a
// socket.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pondrix::serve {

struct ApiRequest {
  std::string method;               // "GET", "POST", ...
  std::string target;               // path and query, e.g. "/v1/scales/a/stable?timeout_ms=500"
  std::optional<std::string> host;  // the Host header
  std::optional<std::string> origin;
  std::vector<std::string> repeated;  // of Host and Origin, those given more than once
  std::optional<std::string> authorization;
  std::optional<std::string> lastEventId;  // a stream client's resume point
  std::string contentType;
  std::string body;
};

struct ApiResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// {"error": error, "reason": reason} with that status; reason is a
// sentence that says what to do.
ApiResponse errorResponse(int status, const std::string& error, const std::string& reason);

}  // namespace pondrix::serve
