/*
 * Maps a request onto a Route: either a finished answer, or a description of work that the
 * connection carries out, such as a stream, a wait, a confirmed command or a blocking call.
 * Api::route settles access first, then the fixed paths, and passes requests under a known scale's
 * name to scaleRoute. Once a wait ends, the connection comes back to stableAnswer, saleReadyAnswer
 * or confirmedAnswer to have the outcome worded. Error bodies remain JSON objects until the last
 * step, so that the reading or the sale verdict can join them, and scale error codes become
 * statuses and sentences in one place.
 */
#include "service/http/http_routes.h"

#include <nlohmann/json.hpp>

#include "client/json_text.h"
#include "client/reading_json.h"
#include "client/sale_status.h"
#include "client/scale_commands.h"
#include "pondrix_session.h"
#include "service/http/metrics.h"
#include "service/http/page.h"
#include "service/scales/scale_errors.h"

namespace pondrix::serve {
namespace {

constexpr const char* kScalesPrefix = "/v1/scales";
constexpr const char* kEventsPath = "/v1/events";

ApiResponse json(int status, const nlohmann::json& body) {
  ApiResponse response;
  response.status = status;
  response.body = client::jsonText(body);
  return response;
}

Route answer(ApiResponse response) {
  Route route;
  route.answer = std::move(response);
  return route;
}

// HTTP asks a 405 to name the permitted methods in Allow, so the same text goes into both the
// header and the sentence.
ApiResponse wrongMethod(const std::string& allowed) {
  ApiResponse response = errorResponse(405, "method_not_allowed", "Use " + allowed + " here.");
  response.headers.emplace_back("Allow", allowed);
  return response;
}

// An error kept as an object until it is written, so an answer can add the
// reading to it without parsing its own text back.
struct ErrorAnswer {
  // Not only failures: confirmationOf and takeSaleAnswer put a 200 in here too, so that a success
  // passes through withReading or withSale like any error.
  int status;
  nlohmann::json body;
};

// JSON text must be UTF-8, so both strings are cleaned here, the one point through which the other
// error helpers pass.
ErrorAnswer errorOf(int status, const std::string& error, const std::string& reason) {
  // A reason may quote the request (its path, its origin): any bytes at all.
  return {status, {{"error", client::utf8Safe(error)}, {"reason", client::utf8Safe(reason)}}};
}

ErrorAnswer errorOf(const ScaleError& error) { return errorOf(error.status, error.error, error.reason); }

// Takes the answer by value because it adds to the body. The status goes through unchanged, so a
// confirmed command's 200 also leaves here with its reading.
ApiResponse withReading(ErrorAnswer failure, const Reading& snapshot, const std::string& scale) {
  nlohmann::json reading = client::readingJson(snapshot);
  reading["scale"] = scale;
  failure.body["reading"] = std::move(reading);
  return json(failure.status, failure.body);
}

// Only the command's own effect confirms it; another client's command
// written before that supersedes it, which is neither a yes nor a no.
ErrorAnswer confirmationOf(const CommandResult& result, const std::string& scale,
                           const client::CommandInfo& command, std::chrono::milliseconds within) {
  // The order matters: success and the scale's own refusal are told by the error code, superseding
  // by the outcome. Superseding is tested before the timeout and the general mapping, so that it
  // gets its own 409 whatever error code comes with it.
  if (result.error == PONDRIX_OK) {
    return {200, {{"ok", true}, {"scale", scale}, {"command", command.name}, {"confirmed", true}}};
  }
  if (result.error == PONDRIX_ERR_SCALE_REFUSED)
    return errorOf(scaleRefusalOf(scale, command.effect, result.refusal));
  if (result.outcome == PONDRIX_OUTCOME_SUPERSEDED) {
    return errorOf(
        409, "superseded",
        "The command went to '" + scale + "', but another command reached the scale before it showed " +
            command.effect +
            ", so whether it took effect cannot be told; read the scale and send it again if needed.");
  }
  // A 504 here does not mean that nothing happened: the command was sent, and only the proof of
  // its effect is lacking.
  if (result.error == PONDRIX_ERR_TIMEOUT) {
    return errorOf(504, "not_confirmed",
                   "The command went to '" + scale + "', but no reading within " +
                       std::to_string(within.count()) + " ms showed " + command.effect +
                       "; check the scale before relying on it.");
  }
  return errorOf(scaleErrorOf(result.error, scale));
}

ApiResponse answerOf(const ScaleError& error) {
  const ErrorAnswer failure = errorOf(error);
  return json(failure.status, failure.body);
}

ApiResponse unknownScale(const std::string& name) {
  return errorResponse(404, "unknown_scale",
                       "There is no scale named '" + name + "'; GET /v1/scales lists them.");
}

// The value of one query parameter, or none.
std::optional<std::string> queryValue(const std::string& query, const std::string& key) {
  // Walks the pairs between ampersands. For "timeout_ms=500&x=1" the first pair is characters 0 to
  // 13 and start moves to 15. At the last pair find gives npos, min clamps it to the size, and
  // start becomes size + 1, which ends the loop. The first of several equal keys wins, and nothing
  // is percent-decoded.
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    // The "=" is part of the match, so "timeout_msx=5" is not taken for timeout_ms. A key without
    // "=" counts as absent, and the caller's fallback then applies.
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    start = end + 1;
  }
  return std::nullopt;
}

// A whole number of milliseconds up to most in the query under key;
// fallback when absent, none when malformed or too long.
std::optional<std::chrono::milliseconds> queryMilliseconds(const std::string& query, const std::string& key,
                                                           std::chrono::milliseconds fallback,
                                                           std::chrono::milliseconds most) {
  const std::optional<std::string> text = queryValue(query, key);
  if (!text) return fallback;
  // Digits only, because stol would also accept a sign or leading spaces. Six digits at most keep
  // the number within a long, so stol cannot throw. Leading zeros count: "0000500" has seven
  // digits and is refused.
  if (text->empty() || text->size() > 6 || text->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::chrono::milliseconds length(std::stol(*text));
  // The digit check alone lets 999999 through. Too long a wait is refused rather than shortened,
  // so the client is never held for a time other than the one it asked for.
  if (length > most) return std::nullopt;
  return length;
}

std::optional<std::chrono::milliseconds> stableTimeout(const std::string& query) {
  return queryMilliseconds(query, "timeout_ms", Api::kDefaultStableTimeout, Api::kMaxStableTimeout);
}

// The body of a command: empty or a JSON object.
std::optional<nlohmann::json> bodyObject(const std::string& body) {
  // A body of nothing but whitespace counts as empty, so a command that needs no value can be
  // posted without one.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  // The false turns exceptions off: malformed text yields a discarded value instead of a throw.
  // Valid JSON that is no object, such as 1.5 or [1], is refused by the next check.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

nlohmann::json scaleReading(const std::string& scale, const Reading& snapshot) {
  nlohmann::json reading = client::readingJson(snapshot);
  reading["scale"] = scale;
  return reading;
}

// The sale's verdict and the reading it was given on, added to an answer.
ApiResponse withSale(ErrorAnswer answer, const std::string& scale, const Reading& snapshot, int reason) {
  // The caller passes the reason and the reading that belong together; reading the scale again
  // here could pair the verdict with a different weight.
  answer.body["sale"] = client::saleJson(reason);
  answer.body["reading"] = scaleReading(scale, snapshot);
  return json(answer.status, answer.body);
}

// Why a wait for a sale-ready weight ended without one.
ErrorAnswer saleReadyFailure(const std::string& scale, ScaleState state, std::chrono::milliseconds timeout,
                             int reason) {
  // The state in the last reading outranks the timeout: a scale that is stale, disconnected or
  // closed is reported as such, and only the other states blame the weight.
  switch (state) {
    case ScaleState::Stale: return errorOf(scaleErrorOf(PONDRIX_ERR_STALE, scale));
    case ScaleState::Disconnected: return errorOf(scaleErrorOf(PONDRIX_ERR_DISCONNECTED, scale));
    case ScaleState::Closed: return errorOf(scaleErrorOf(PONDRIX_ERR_CLOSED, scale));
    default:
      return errorOf(504, "not_sale_ready",
                     "No weight that may be sold from '" + scale + "' within " +
                         std::to_string(timeout.count()) + " ms. " + pondrix_sale_reason_text(reason));
  }
}

// Taking never waits: the weight is sale-ready now, or the rule says why not.
ApiResponse takeSaleAnswer(ScaleHub& hub, const std::string& scale) {
  const SaleResult result = hub.takeSale(scale);
  if (result.error == PONDRIX_OK) {
    return withSale({200, {{"ok", true}, {"scale", scale}}}, scale, result.reading, result.reason);
  }
  // Only a refusal by the sale rule is answered with a verdict and a reading; other errors are
  // worded from their code alone.
  if (result.error != PONDRIX_ERR_NOT_SALE_READY) return errorForCode(result.error, scale);
  return withSale(errorOf(409, "not_sale_ready",
                          "Nothing was taken: '" + scale + "' has no weight that may be sold now. " +
                              pondrix_sale_reason_text(result.reason)),
                  scale, result.reading, result.reason);
}

// Success means only that the hub returned no error for the command. Whether the scale acted on it
// is not known here, so the answer has no "confirmed" field.
ApiResponse sent(const std::string& scale, const std::string& action, int code) {
  if (code != PONDRIX_OK) return commandErrorForCode(code, scale);
  return json(200, {{"ok", true}, {"scale", scale}, {"command", action}});
}

}  // namespace

ApiResponse Api::confirmedAnswer(const CommandResult& result, const std::string& scale,
                                 const client::CommandInfo& command, std::chrono::milliseconds within) const {
  // A refused outcome has two sources. When the scale itself refused, confirmationOf words its
  // refusal and the reading is added; otherwise the command's error code is answered alone,
  // without a reading.
  const bool scaleAnswered = result.error == PONDRIX_ERR_SCALE_REFUSED;
  if (result.outcome == PONDRIX_OUTCOME_REFUSED && !scaleAnswered)
    return commandErrorForCode(result.error, scale);
  return withReading(confirmationOf(result, scale, command, within), result.reading, scale);
}

// Goes through errorOf, so callers may quote a path or a scale name from the request as it came.
ApiResponse errorResponse(int status, const std::string& error, const std::string& reason) {
  const ErrorAnswer failure = errorOf(status, error, reason);
  return json(failure.status, failure.body);
}

ApiResponse errorForCode(int code, const std::string& scale) { return answerOf(scaleErrorOf(code, scale)); }

ApiResponse commandErrorForCode(int code, const std::string& scale) {
  return answerOf(commandErrorOf(code, scale));
}

// counters is kept as a function and called for each /metrics request, so the numbers are those of
// that moment.
Api::Api(ScaleHub& hub, AccessPolicy policy, std::function<ServerCounters()> counters)
    : hub_(hub), policy_(std::move(policy)), counters_(std::move(counters)) {}

// The CORS headers depend on the request, so they are worked out per answer. no-store keeps a
// cache from handing out an old weight as the present one.
std::vector<std::pair<std::string, std::string>> Api::commonHeaders(const ApiRequest& request) const {
  std::vector<std::pair<std::string, std::string>> headers = policy_.corsHeaders(request);
  headers.emplace_back("Cache-Control", "no-store");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  return headers;
}

// The name must be known to the hub, since the source is used without a check: callers take it
// from names() or have looked it up. State and reading come from a single snapshot, so they agree.
nlohmann::json Api::scaleEntry(const std::string& name) const {
  ScaleSource* source = hub_.find(name);
  const Reading snapshot = source->read();
  return {{"name", name},
          {"device", source->device()},
          {"protocol", source->protocol()},
          {"state", stateName(snapshot.state)},
          {"reading", client::readingJson(snapshot)}};
}

Route Api::route(const ApiRequest& request) const {
  // "/v1/scales/a/stable?timeout_ms=500" splits into the path "/v1/scales/a/stable" and the query
  // "timeout_ms=500". Without a "?" the position is npos: substr then gives the whole target, and
  // the query must be set apart, as npos + 1 wraps to 0.
  const std::size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  // A preflight never carries the token; it only learns what is allowed.
  const bool open = path == "/" || path == "/healthz" || request.method == "OPTIONS";
  // Comes before any path is looked up, so a refused request cannot learn from a 404 which scales
  // exist.
  if (std::optional<ApiResponse> refusal = policy_.check(request, !open)) return answer(std::move(*refusal));
  // Answered for whatever path was asked, even an unknown one, so the later method checks never
  // see OPTIONS.
  if (request.method == "OPTIONS") {
    ApiResponse preflight;
    preflight.status = 204;
    return answer(preflight);
  }
  const bool get = request.method == "GET";
  if (path == "/") {
    if (!get) return answer(wrongMethod("GET"));
    ApiResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = pageHtml();
    // Everything is shut off except inline script and style, requests to this same server, and
    // images from it or from data: URLs. frame-ancestors keeps other sites from showing the page
    // in a frame.
    page.headers.emplace_back("Content-Security-Policy",
                              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                              "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    return answer(page);
  }
  if (path == "/healthz") return answer(get ? json(200, {{"status", "ok"}}) : wrongMethod("GET"));
  if (path == "/metrics") {
    if (!get) return answer(wrongMethod("GET"));
    ApiResponse metrics;
    // The content type of the Prometheus text format, which a scraper uses to choose its parser.
    metrics.contentType = "text/plain; version=0.0.4; charset=utf-8";
    metrics.body = metricsText(hub_, counters_());
    return answer(metrics);
  }
  if (path == kEventsPath) {
    if (!get) return answer(wrongMethod("GET"));
    Route route;
    route.kind = Route::Kind::Stream;  // with no scale: all of them
    return route;
  }
  if (path == kScalesPrefix) {
    if (!get) return answer(wrongMethod("GET"));
    // Starts as an array so that a service without scales answers [] and not null. Each scale is
    // read in turn, so the entries are not of one common instant.
    nlohmann::json scales = nlohmann::json::array();
    for (const std::string& name : hub_.names()) scales.push_back(scaleEntry(name));
    return answer(json(200, {{"scales", scales}}));
  }
  // The trailing slash belongs to the prefix, so "/v1/scalesx" is not found instead of being read
  // as a scale's name.
  const std::string prefix = std::string(kScalesPrefix) + "/";
  if (path.rfind(prefix, 0) != 0) {
    return answer(errorResponse(404, "not_found",
                                "There is nothing at " + path + "; GET /v1/scales lists the scales."));
  }
  const std::string rest = path.substr(prefix.size());
  // "a/stable" gives scale "a" and action "stable"; "a" and "a/" both give an empty action. Only
  // the first slash splits, so "a/x/y" asks for the action "x/y".
  const std::size_t slash = rest.find('/');
  const std::string scale = rest.substr(0, slash);
  const std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // scaleRoute and its helpers use the result of find without testing it; this check is what
  // permits that.
  if (!hub_.find(scale)) return answer(unknownScale(scale));
  return scaleRoute(request, scale, action, query);
}

Route Api::scaleRoute(const ApiRequest& request, const std::string& scale, const std::string& action,
                      const std::string& query) const {
  const bool get = request.method == "GET";
  const bool readAction = action.empty() || action == "reading" || action == "stable" || action == "events" ||
                          action == "sale-ready";
  if (readAction && !get) return answer(wrongMethod("GET"));
  if (action.empty()) return answer(json(200, scaleEntry(scale)));
  if (action == "reading") {
    nlohmann::json body = client::readingJson(hub_.find(scale)->read());
    body["scale"] = scale;
    return answer(json(200, body));
  }
  Route route;
  route.scale = scale;
  if (action == "stable" || action == "sale-ready") {
    const std::optional<std::chrono::milliseconds> timeout = stableTimeout(query);
    if (!timeout) {
      return answer(
          errorResponse(400, "invalid_timeout", "timeout_ms must be a whole number from 0 to 60000."));
    }
    // Nothing is read or waited for here: the connection does both in startWait. A timeout of 0 is
    // valid and gets an answer at once from the present reading.
    route.kind = action == "stable" ? Route::Kind::StableRead : Route::Kind::SaleReadyRead;
    route.timeout = *timeout;
    return route;
  }
  if (action == "events") {
    route.kind = Route::Kind::Stream;
    return route;
  }
  if (action == "take-sale") {
    // Taking a sale changes something, so a GET, which a browser or proxy may repeat or fetch
    // ahead, must not trigger it.
    if (request.method != "POST") return answer(wrongMethod("POST"));
    return answer(takeSaleAnswer(hub_, scale));
  }
  const client::CommandInfo* command = client::findCommand(action);
  // An unknown action is a 404 under any method; the 405 below is only for names that exist.
  if (!command && action != "identify") {
    return answer(errorResponse(404, "not_found",
                                "Scale '" + scale + "' has no '" + action +
                                    "'; see the API list in "
                                    "the docs (reading, stable, events, zero, tare, ...)."));
  }
  if (request.method != "POST") return answer(wrongMethod("POST"));
  if (!command) {  // identify: an answer from the scale, not a command
    ScaleSource* source = hub_.find(scale);
    route.kind = Route::Kind::Blocking;
    // Runs later on a thread of the blocking pool, when the request may be gone, so the scale's
    // name is copied. The source is held by plain pointer and must live until the work is done. An
    // exception thrown here is caught in startBlocking.
    route.work = [source, scale] {
      const Identification id = source->identify(kIdentifyTimeout);
      if (id.error != PONDRIX_OK) return errorForCode(id.error, scale);
      return json(200, {{"scale", scale}, {"id", id.code}});
    };
    return route;
  }
  const std::optional<std::chrono::milliseconds> within =
      queryMilliseconds(query, "confirm_within_ms", std::chrono::milliseconds(0), kMaxConfirmWait);
  if (!within) {
    return answer(errorResponse(400, "invalid_timeout",
                                "confirm_within_ms must be a whole number from 0 to " +
                                    std::to_string(kMaxConfirmWait.count()) + "."));
  }
  // With confirm_within_ms absent or 0 the command is sent right here and answered without waiting
  // for its effect.
  if (within->count() == 0) return answer(send(scale, *command, request.body));
  // The value is checked before the route is made, so a bad body gets its 400 without taking a
  // slot of the hold gate or reaching the scale.
  std::variant<double, ApiResponse> value = commandValue(*command, request.body);
  if (auto* refusal = std::get_if<ApiResponse>(&value)) return answer(std::move(*refusal));
  route.kind = Route::Kind::Confirm;
  route.scale = scale;
  // A plain pointer, which startConfirm copies into its callback and follows when the outcome
  // arrives, so the command's entry must outlive the wait.
  route.command = command;
  route.value = std::get<double>(value);
  route.timeout = *within;
  return route;
}

ApiResponse Api::send(const std::string& scale, const client::CommandInfo& command,
                      const std::string& body) const {
  std::variant<double, ApiResponse> value = commandValue(command, body);
  if (auto* refusal = std::get_if<ApiResponse>(&value)) return std::move(*refusal);
  return sent(scale, command.name, hub_.send(scale, command.command, std::get<double>(value)));
}

std::variant<double, ApiResponse> Api::commandValue(const client::CommandInfo& command,
                                                    const std::string& body) const {
  // The body is parsed even for a command that takes no value, so malformed JSON is a 400 there
  // too. A well-formed value sent to such a command is ignored, and 0 is passed on.
  const std::optional<nlohmann::json> parsed = bodyObject(body);
  if (!parsed)
    return errorResponse(400, "malformed_json", "The body must be a JSON object, e.g. {\"value\": 1.5}.");
  double value = 0;
  if (command.takesValue) {
    const std::variant<double, client::ValueRefusal> checked = client::valueOfBody(command.command, *parsed);
    if (const auto* refusal = std::get_if<client::ValueRefusal>(&checked)) {
      return errorResponse(400, refusal->error, refusal->reason);
    }
    value = std::get<double>(checked);
  }
  return value;
}

ApiResponse Api::saleReadyAnswer(const std::string& scale, const Reading& snapshot, bool met,
                                 std::chrono::milliseconds timeout) const {
  // A reading that carries no sale reason counts as not live, so a failed wait still has a verdict
  // to report.
  const int reason = snapshot.saleReason.value_or(PONDRIX_SALE_NOT_LIVE);
  if (met) return json(200, scaleReading(scale, snapshot));
  return withSale(saleReadyFailure(scale, snapshot.state, timeout, reason), scale, snapshot, reason);
}

ApiResponse Api::stableAnswer(const std::string& scale, const Reading& snapshot, bool met,
                              std::chrono::milliseconds timeout) const {
  if (met) {
    nlohmann::json reading = client::readingJson(snapshot);
    reading["scale"] = scale;
    return json(200, reading);
  }
  // The 504 is only a start value: each branch of the switch replaces the whole answer.
  ErrorAnswer failure{504, {}};
  // As in saleReadyFailure, a lost or stale scale is named as the cause, so the client is not told
  // that the load is still moving when no data arrives.
  switch (snapshot.state) {
    case ScaleState::Stale: failure = errorOf(scaleErrorOf(PONDRIX_ERR_STALE, scale)); break;
    case ScaleState::Disconnected: failure = errorOf(scaleErrorOf(PONDRIX_ERR_DISCONNECTED, scale)); break;
    case ScaleState::Closed: failure = errorOf(scaleErrorOf(PONDRIX_ERR_CLOSED, scale)); break;
    default:
      failure = errorOf(504, "timeout",
                        "No stable weight from '" + scale + "' within " + std::to_string(timeout.count()) +
                            " ms: the load is still moving, or the scale has not sent one yet.");
  }
  return withReading(std::move(failure), snapshot, scale);
}

}  // namespace pondrix::serve
