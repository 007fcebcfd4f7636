// The service's routes: which answer a request gets, or which long
// operation (a stable read, an event stream, a reply from the scale) the
// server must run for it. No sockets here; the server does the I/O.
//
//   GET  /                          the page
//   GET  /healthz                   {"status": "ok"}
//   GET  /metrics                   Prometheus text
//   GET  /v1/scales                 {"scales": [{"name", "device", "protocol", "state", "reading"}]}
//   GET  /v1/scales/NAME            {"name", "device", "protocol", "state", "reading"}
//   GET  /v1/scales/NAME/reading    the reading (snapshotJson) with "scale"
//   GET  /v1/scales/NAME/stable?timeout_ms=N   a stable live weight, or an error
//                                   naming timeout, stale or disconnected
//   GET  /v1/scales/NAME/sale-ready?timeout_ms=N   a weight that may be sold, or
//                                   the rule that refused it ("sale")
//   POST /v1/scales/NAME/take-sale  takes the sale-ready weight (the interlock),
//                                   or 409 not_sale_ready with the rule
//   GET  /v1/scales/NAME/events     Server-Sent Events: snapshot, reading, state, gap
//   GET  /v1/events                 the same for every scale on one stream
//   POST /v1/scales/NAME/{zero, force-zero, tare, clear-tare, zero-point, identify}
//   POST /v1/scales/NAME/preset-tare   {"value": V}
//   POST /v1/scales/NAME/calibrate     {"value": V, "confirm": true}
//   Commands that change the weighing take ?confirm_within_ms=N (up to
//   10000): the answer waits for a later reading that shows the command's
//   own effect, 200 with "confirmed": true, else 504 "not_confirmed"; both
//   carry that reading. A command the scale's protocol lacks is 501
//   "unsupported" (nothing was written); one the scale answered it cannot
//   do now is 409 "scale_refused" with the scale's reason.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "client/scale_commands.h"
#include "service/http/access_policy.h"
#include "service/http/http_exchange.h"
#include "service/http/server_counters.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

struct Route {
  enum class Kind { Answer, StableRead, Stream, Blocking, Confirm, SaleReadyRead };
  Kind kind = Kind::Answer;
  ApiResponse answer;                            // Answer
  std::string scale;                             // StableRead, Stream ("" for all scales), Confirm
  std::chrono::milliseconds timeout{0};          // StableRead, SaleReadyRead, Confirm
  const client::CommandInfo* command = nullptr;  // Confirm: sent, then held for its own outcome
  double value = 0;                              // Confirm
  std::function<ApiResponse()> work;             // Blocking: may wait for the scale
  bool held = false;                             // Blocking: waits as long as the client asks, a held wait
};

class Api {
 public:
  static constexpr std::chrono::milliseconds kDefaultStableTimeout{5000};
  static constexpr std::chrono::milliseconds kMaxStableTimeout{60000};
  static constexpr std::chrono::milliseconds kIdentifyTimeout{2000};
  static constexpr std::chrono::milliseconds kMaxConfirmWait = client::kMaxConfirmWait;

  Api(ScaleHub& hub, AccessPolicy policy, std::function<ServerCounters()> counters);

  Route route(const ApiRequest& request) const;

  // The answer to a stable read that ended with this reading: met, or
  // timed out while the state was what it is.
  ApiResponse stableAnswer(const std::string& scale, const Reading& snapshot, bool met,
                           std::chrono::milliseconds timeout) const;

  // The answer to a sale-ready read that ended with this reading.
  ApiResponse saleReadyAnswer(const std::string& scale, const Reading& snapshot, bool met,
                              std::chrono::milliseconds timeout) const;

  // What a command came to once it had within to show its own effect.
  ApiResponse confirmedAnswer(const CommandResult& result, const std::string& scale,
                              const client::CommandInfo& command, std::chrono::milliseconds within) const;

  // Headers every answer to this request carries (CORS for allowed origins).
  std::vector<std::pair<std::string, std::string>> commonHeaders(const ApiRequest& request) const;

  const AccessPolicy& policy() const { return policy_; }

 private:
  Route scaleRoute(const ApiRequest& request, const std::string& scale, const std::string& action,
                   const std::string& query) const;
  // Checks the command's body, then sends it through the hub.
  ApiResponse send(const std::string& scale, const client::CommandInfo& command,
                   const std::string& body) const;
  // The value of a command's body, or the answer that refuses it.
  std::variant<double, ApiResponse> commandValue(const client::CommandInfo& command,
                                                 const std::string& body) const;
  nlohmann::json scaleEntry(const std::string& name) const;

  ScaleHub& hub_;
  AccessPolicy policy_;
  std::function<ServerCounters()> counters_;
};

// A pondrix_error code as an answer: its status, error word and reason.
ApiResponse errorForCode(int code, const std::string& scale);
// As errorForCode for a command's result: a refusal because the scale is
// not live says that nothing was sent.
ApiResponse commandErrorForCode(int code, const std::string& scale);

}  // namespace pondrix::serve
