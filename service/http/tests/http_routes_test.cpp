// The routes, the access rules and the error answers, against a scripted
// scale: no sockets, so every case is exact.
#include "service/http/http_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "pondrix_session.h"
#include "service/scales/tests/fake_scale.h"

namespace pondrix::serve {
namespace {

using nlohmann::json;
using test::FakeScale;

// The token the tests configure. It is also searched for in refused answers, which must not repeat
// it.
constexpr const char* kToken = "0123456789abcdef-token";
constexpr const char* kHost = "127.0.0.1:8470";

// Fills only method, target, host and body. Origin, authorization and repeated headers keep their
// defaults, so a test that needs them sets them on the result. The host is filled in because a
// request without one is answered 400 before anything else can be tested.
ApiRequest request(const std::string& method, const std::string& target, const std::string& body = "") {
  ApiRequest result;
  result.method = method;
  result.target = target;
  result.host = kHost;
  result.body = body;
  return result;
}

// Gives each test one hub with one scripted scale, named "counter". GoogleTest builds a new
// fixture for each test, so commands sent, readings and counters do not carry over from one test
// to the next.
class ApiTest : public ::testing::Test {
 protected:
  ApiTest() {
    auto scale = std::make_unique<FakeScale>("/dev/fake0");
    // The plain pointer is taken before the move, which leaves the unique_ptr empty. The hub owns
    // the scale from then on, and tests script it through this pointer.
    scale_ = scale.get();
    hub_.add("counter", std::move(scale));
  }

  // Builds an Api over the shared hub_. The defaults mean no token, no allowed origins, loopback
  // and no extra host names, so a test names only the rule it changes. The counters are fixed at 3
  // connections and 2 streams on "counter", which the metrics test looks for.
  Api api(std::optional<std::string> token = std::nullopt, std::vector<std::string> origins = {},
          bool loopback = true, std::vector<std::string> hosts = {}) {
    return Api(hub_, AccessPolicy(std::move(token), std::move(origins), loopback, std::move(hosts)), [] {
      ServerCounters counters;
      counters.connections = 3;
      counters.streams["counter"] = 2;
      return counters;
    });
  }

  // For requests that must be answered at once. The check is an EXPECT because an ASSERT cannot be
  // used in a function that returns a value; after a wrong kind the test fails but goes on with
  // whatever answer the route holds.
  static ApiResponse answer(const Api& api, const ApiRequest& request) {
    Route route = api.route(request);
    EXPECT_EQ(route.kind, Route::Kind::Answer) << request.method << ' ' << request.target;
    return route.answer;
  }

  // Parsing throws on text that is not JSON, invalid UTF-8 included, and GoogleTest reports the
  // exception as a failure. Each use therefore also checks that the body is well formed.
  static json body(const ApiResponse& response) { return json::parse(response.body); }

  ScaleHub hub_;
  // Not owned: valid only as long as hub_ keeps the scale.
  FakeScale* scale_;
};

TEST_F(ApiTest, ReadingCarriesTheSessionSnapshotUnderItsFieldNames) {
  scale_->line(1.25, true);
  const Api routes = api();
  const json reading = body(answer(routes, request("GET", "/v1/scales/counter/reading")));
  // The names clients read. Each is checked by itself, so a renamed field fails with its own name
  // in the message.
  for (const char* key : {"net", "tare", "unit", "decimals", "zero", "tared", "stable", "under_range",
                          "over_range", "state", "sequence", "age_ms", "net_text", "tare_text", "scale"}) {
    EXPECT_TRUE(reading.contains(key)) << key;
  }
  EXPECT_DOUBLE_EQ(reading["net"].get<double>(), 1.25);
  // The text form keeps the trailing zero that the number 1.25 cannot carry.
  EXPECT_EQ(reading["net_text"], "1.250");
  EXPECT_EQ(reading["state"], "live");
  EXPECT_EQ(reading["stable"], true);
  EXPECT_EQ(reading["sequence"], 1);
  EXPECT_EQ(reading["scale"], "counter");

  const json list = body(answer(routes, request("GET", "/v1/scales")));
  ASSERT_EQ(list["scales"].size(), 1u);
  EXPECT_EQ(list["scales"][0]["name"], "counter");
  EXPECT_EQ(list["scales"][0]["device"], "/dev/fake0");
  EXPECT_EQ(list["scales"][0]["protocol"], "pondrix");
  EXPECT_EQ(list["scales"][0]["state"], "live");
  // Changed after the Api was built: the next answer must show the new protocol, so it has to be
  // read at each request and not remembered.
  scale_->protocol_ = "mt-sics";
  EXPECT_EQ(body(answer(routes, request("GET", "/v1/scales/counter")))["protocol"], "mt-sics");
  // Still 1 after several requests: the sequence counts lines from the scale, not how often it is
  // asked.
  EXPECT_EQ(body(answer(routes, request("GET", "/v1/scales/counter")))["reading"]["sequence"], 1);
}

TEST_F(ApiTest, BytesThatAreNotUtf8FromTheScaleOrTheRequestStillMakeJson) {
  // 0xB9 0xAB: a GBK unit, or line noise on the wire.
  scale_->line(1.25, true, "\xB9\xAB");
  const Api routes = api();
  // U+FFFD twice. 0xB9 and 0xAB are both continuation bytes with no lead byte before them, so each
  // is replaced by itself. Without the replacement nlohmann's dump() would throw by default on
  // such text.
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_EQ(body(answer(routes, request("GET", "/v1/scales/counter/reading")))["unit"], replaced);
  EXPECT_EQ(body(answer(routes, request("GET", "/v1/scales/counter")))["reading"]["unit"], replaced);
  EXPECT_EQ(body(answer(routes, request("GET", "/v1/scales")))["scales"][0]["reading"]["unit"], replaced);
  // The answer to a stable read is built on a path of its own, so its unit is checked separately.
  EXPECT_EQ(body(routes.stableAnswer("counter", scale_->read(), true, std::chrono::milliseconds(1)))["unit"],
            replaced);
  // An answer that quotes the request quotes it safely too.
  for (const char* target : {"/v1/\xB9\xAB", "/v1/scales/\xFF", "/v1/scales/counter/\xC0\xAF"}) {
    const ApiResponse response = answer(routes, request("GET", target));
    EXPECT_EQ(response.status, 404) << target;
    // With exceptions turned off, the parser returns a discarded value for bad JSON, so the
    // failure can be reported with its target.
    EXPECT_FALSE(json::parse(response.body, nullptr, false).is_discarded()) << target;
  }
  ApiRequest foreign = request("GET", "/v1/scales");
  // The refusal quotes the origin in its reason, so the replacement characters must turn up there
  // as well.
  foreign.origin = "http://\xB9\xAB.example";
  const ApiResponse refused = answer(routes, foreign);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(body(refused)["reason"].get<std::string>().find(replaced), std::string::npos);
}

TEST_F(ApiTest, NoWeightYetGivesNullsNotZeros) {
  // No line has been scripted, so the scale has never had a weight. Null keeps a client from
  // taking that for an empty pan, and an age of -1 cannot be mistaken for a fresh reading.
  const json reading = body(answer(api(), request("GET", "/v1/scales/counter/reading")));
  EXPECT_TRUE(reading["net"].is_null());
  EXPECT_TRUE(reading["tare"].is_null());
  EXPECT_EQ(reading["state"], "connecting");
  EXPECT_EQ(reading["age_ms"], -1);
}

TEST_F(ApiTest, PageHealthAndMetricsAnswer) {
  // Live, disconnected, live again: two decoded lines but one reconnect, because the first
  // connection does not count as one. The state metric must then show 1 for live and 0 for
  // disconnected.
  scale_->line(2, false);
  scale_->state(ScaleState::Disconnected);
  scale_->line(2, false);
  scale_->lineStatistics_.bytes = 620;
  scale_->lineStatistics_.weight_lines = 2;
  scale_->lineStatistics_.undecodable_lines = 5;
  scale_->lineStatistics_.frame_errors = 3;
  const Api routes = api();
  const ApiResponse page = answer(routes, request("GET", "/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<canvas"), std::string::npos);
  EXPECT_EQ(page.body.find("http://"), std::string::npos) << "the page must need nothing from elsewhere";
  EXPECT_EQ(page.body.find("https://"), std::string::npos);
  EXPECT_EQ(body(answer(routes, request("GET", "/healthz")))["status"], "ok");
  const ApiResponse metrics = answer(routes, request("GET", "/metrics"));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves room
  // for parameters such as a charset.
  EXPECT_EQ(metrics.contentType.rfind("text/plain; version=0.0.4", 0), 0u);
  // Each expected text ends in its newline, so the value must match whole: without it, "} 2" would
  // also be found in "} 20".
  for (const char* line :
       {"pondrix_lines_decoded_total{scale=\"counter\"} 2\n",
        "pondrix_reconnects_total{scale=\"counter\"} 1\n",
        "pondrix_scale_state{scale=\"counter\",state=\"live\"} 1\n",
        "pondrix_scale_state{scale=\"counter\",state=\"disconnected\"} 0\n",
        "pondrix_stream_clients{scale=\"counter\"} 2\n", "pondrix_http_connections 3\n",
        "# TYPE pondrix_lines_decoded_total counter\n", "pondrix_line_bytes_total{scale=\"counter\"} 620\n",
        "pondrix_lines_total{scale=\"counter\",kind=\"weight\"} 2\n",
        "pondrix_lines_total{scale=\"counter\",kind=\"undecodable\"} 5\n",
        "pondrix_uart_errors_total{scale=\"counter\",kind=\"frame\"} 3\n"}) {
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << " missing from\n" << metrics.body;
  }
  // Counts the system does not keep are left out, not reported as 0.
  EXPECT_EQ(metrics.body.find("kind=\"parity\""), std::string::npos);
}

TEST_F(ApiTest, CommandsReachTheScaleWithTheirValues) {
  const Api routes = api();
  // Commands without a value take an empty body, an empty object or one with spaces around it, and
  // reach the scale with value 0. Only preset-tare and calibrate pass a number on, and calibrate
  // also needs "confirm": true.
  const struct {
    const char* action;
    const char* body;
    Command command;
    double value;
  } cases[] = {
      {"zero", "", Command::Zero, 0},
      {"force-zero", "{}", Command::ForceZero, 0},
      {"tare", " {} ", Command::Tare, 0},
      {"zero-point", "", Command::ZeroPoint, 0},
      {"clear-tare", "", Command::ClearTare, 0},
      {"preset-tare", R"({"value": 1.5})", Command::PresetTare, 1.5},
      {"calibrate", R"({"value": 2, "confirm": true})", Command::Calibrate, 2},
  };
  for (const auto& entry : cases) {
    const ApiResponse response =
        answer(routes, request("POST", std::string("/v1/scales/counter/") + entry.action, entry.body));
    EXPECT_EQ(response.status, 200) << entry.action << ": " << response.body;
    EXPECT_EQ(body(response)["command"], entry.action);
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(scale_->sent().empty());
    EXPECT_EQ(scale_->sent().back(), std::make_pair(entry.command, entry.value)) << entry.action;
  }
  // Seven requests, seven commands: none was sent twice, which looking at the last entry alone
  // would not show.
  EXPECT_EQ(scale_->sent().size(), std::size(cases));
}

TEST_F(ApiTest, BadRequestsGetAStatusAnErrorWordAndAReasonAndSendNothing) {
  const Api routes = api();
  // A known path with the wrong method is 405, while an unknown action such as explode is 404.
  // 1e999 does not fit a double, so the parser itself rejects it and the error is malformed_json,
  // not invalid_value. The confirmation must be the JSON value true: the text "yes" does not
  // count.
  const struct {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {"GET", "/v1/scales/till", "", 404, "unknown_scale"},
      {"POST", "/v1/scales/till/tare", "", 404, "unknown_scale"},
      {"GET", "/v2/scales", "", 404, "not_found"},
      {"GET", "/favicon.ico", "", 404, "not_found"},
      {"POST", "/v1/scales/counter/explode", "", 404, "not_found"},
      {"GET", "/v1/scales/counter/tare", "", 405, "method_not_allowed"},
      {"PUT", "/v1/scales/counter/zero", "", 405, "method_not_allowed"},
      {"DELETE", "/v1/scales/counter", "", 405, "method_not_allowed"},
      {"POST", "/v1/scales/counter/reading", "", 405, "method_not_allowed"},
      {"POST", "/v1/scales", "", 405, "method_not_allowed"},
      {"POST", "/", "", 405, "method_not_allowed"},
      {"POST", "/metrics", "", 405, "method_not_allowed"},
      {"POST", "/v1/scales/counter/tare", "{", 400, "malformed_json"},
      {"POST", "/v1/scales/counter/tare", "[1]", 400, "malformed_json"},
      {"POST", "/v1/scales/counter/preset-tare", "{\"value\": \"1.5\"}", 400, "invalid_value"},
      {"POST", "/v1/scales/counter/preset-tare", "{\"value\": null}", 400, "invalid_value"},
      {"POST", "/v1/scales/counter/preset-tare", "{}", 400, "invalid_value"},
      {"POST", "/v1/scales/counter/preset-tare", "{\"value\": -1}", 400, "invalid_value"},
      {"POST", "/v1/scales/counter/preset-tare", "{\"value\": 1e999}", 400, "malformed_json"},
      {"POST", "/v1/scales/counter/calibrate", "{\"value\": 2}", 400, "confirm_required"},
      {"POST", "/v1/scales/counter/calibrate", "{\"value\": 2, \"confirm\": \"yes\"}", 400,
       "confirm_required"},
      {"POST", "/v1/scales/counter/calibrate", "{\"value\": 0, \"confirm\": true}", 400, "invalid_value"},
      {"POST", "/v1/scales/counter/calibrate", "{\"value\": \"x\", \"confirm\": true}", 400, "invalid_value"},
      {"GET", "/v1/scales/counter/stable?timeout_ms=abc", "", 400, "invalid_timeout"},
      {"GET", "/v1/scales/counter/stable?timeout_ms=-5", "", 400, "invalid_timeout"},
      {"GET", "/v1/scales/counter/stable?timeout_ms=60001", "", 400, "invalid_timeout"},
      {"GET", "/v1/scales/counter/stable?timeout_ms=", "", 400, "invalid_timeout"},
  };
  for (const auto& entry : cases) {
    const ApiResponse response = answer(routes, request(entry.method, entry.target, entry.body));
    EXPECT_EQ(response.status, entry.status) << entry.method << ' ' << entry.target << ' ' << entry.body;
    const json parsed = body(response);
    EXPECT_EQ(parsed["error"], entry.error) << entry.target << ' ' << entry.body;
    EXPECT_FALSE(parsed["reason"].get<std::string>().empty());
    // HTTP requires a 405 to list the permitted methods in an Allow header.
    if (entry.status == 405) {
      const auto allow = std::find_if(response.headers.begin(), response.headers.end(),
                                      [](const auto& header) { return header.first == "Allow"; });
      EXPECT_NE(allow, response.headers.end()) << entry.target;
    }
  }
  // Checked once after the loop: the list is not cleared between cases, so one command sent by any
  // row would still be in it.
  EXPECT_TRUE(scale_->sent().empty());
}

TEST_F(ApiTest, ScaleFailuresBecomeAnswersThatSayWhy) {
  // Each library code needs its own status and error word, so a client can tell a scale that is
  // away (503) from one that did not reply in time (504) or a value it should change (400).
  const struct {
    int code;
    int status;
    const char* error;
  } cases[] = {
      {PONDRIX_ERR_DISCONNECTED, 503, "disconnected"},
      {PONDRIX_ERR_STALE, 503, "stale"},
      {PONDRIX_ERR_TIMEOUT, 504, "timeout"},
      {PONDRIX_ERR_IO, 502, "io_error"},
      {PONDRIX_ERR_CLOSED, 503, "closed"},
      {PONDRIX_ERR_VALUE_TOO_LONG, 400, "value_too_long"},
      {PONDRIX_ERR_UNSUPPORTED, 501, "unsupported"},
  };
  const Api routes = api();
  for (const auto& entry : cases) {
    // The code holds for later calls until it is replaced, so it covers both the tare and the
    // identify below.
    scale_->failCommands(entry.code);
    const ApiResponse response = answer(routes, request("POST", "/v1/scales/counter/tare"));
    EXPECT_EQ(response.status, entry.status) << entry.error;
    EXPECT_EQ(body(response)["error"], entry.error);
    Route identify = routes.route(request("POST", "/v1/scales/counter/identify"));
    // Identify is returned as work for the caller to run, not as an answer. The test runs it on
    // its own thread, and must stop here if the route is of another kind.
    ASSERT_EQ(identify.kind, Route::Kind::Blocking);
    EXPECT_EQ(body(identify.work())["error"], entry.error);
  }
  // With the code back to OK, the same Api answers with the scale's id, so the failures above came
  // from the scripted codes and left nothing behind.
  scale_->failCommands(PONDRIX_OK);
  Route identify = routes.route(request("POST", "/v1/scales/counter/identify"));
  EXPECT_EQ(body(identify.work())["id"], "1234567");
}

TEST_F(ApiTest, ACommandThatWaitsForItsOutcomeIsHeldWithItsCheckedValue) {
  scale_->line(1.0, true);
  const Api routes = api();
  // confirm_within_ms turns the command into a Confirm route: scale, command, value and timeout
  // are checked and filled in, but sending is left to whoever takes the route.
  const Route route = routes.route(
      request("POST", "/v1/scales/counter/preset-tare?confirm_within_ms=5000", "{\"value\": 1.5}"));
  ASSERT_EQ(route.kind, Route::Kind::Confirm);
  EXPECT_EQ(route.scale, "counter");
  ASSERT_NE(route.command, nullptr);
  EXPECT_EQ(route.command->command, Command::PresetTare);
  // An exact comparison is fine here, as 1.5 has an exact binary form.
  EXPECT_EQ(route.value, 1.5);
  EXPECT_EQ(route.timeout, std::chrono::milliseconds(5000));
  // A body refused before anything is sent is answered at once.
  EXPECT_EQ(answer(routes,
                   request("POST", "/v1/scales/counter/preset-tare?confirm_within_ms=50", "{\"value\": -1}"))
                .status,
            400);
  EXPECT_EQ(answer(routes, request("POST", "/v1/scales/counter/tare?confirm_within_ms=99999")).status, 400);
  // Also covers the accepted preset-tare above: routing it must not send it.
  EXPECT_TRUE(scale_->sent().empty());
}

TEST_F(ApiTest, EachOutcomeOfAConfirmationHasItsOwnAnswer) {
  scale_->line(1.0, true);
  const Api routes = api();
  // Gives the answer its wording: "the tare" in the reasons below comes from this entry.
  const client::CommandInfo& tare = client::commandInfo(Command::Tare);
  const Reading now = scale_->read();
  // Error and outcome decide together. Disconnected with the outcome refused says that nothing was
  // sent; disconnected with not confirmed must not claim that, since the command may have reached
  // the scale.
  const struct {
    int error;
    int outcome;
    int status;
    const char* word;     // "" for the confirmed answer
    const char* said;     // part of the reason
    const char* refusal;  // the scale's own words
  } cases[] = {
      {PONDRIX_OK, PONDRIX_OUTCOME_CONFIRMED, 200, "", "", ""},
      {PONDRIX_ERR_TIMEOUT, PONDRIX_OUTCOME_NOT_CONFIRMED, 504, "not_confirmed", "the tare", ""},
      {PONDRIX_ERR_SUPERSEDED, PONDRIX_OUTCOME_SUPERSEDED, 409, "superseded", "another command", ""},
      {PONDRIX_ERR_STALE, PONDRIX_OUTCOME_REFUSED, 503, "stale", "nothing was sent", ""},
      {PONDRIX_ERR_DISCONNECTED, PONDRIX_OUTCOME_REFUSED, 503, "disconnected", "nothing was sent", ""},
      {PONDRIX_ERR_DISCONNECTED, PONDRIX_OUTCOME_NOT_CONFIRMED, 503, "disconnected", "disconnected", ""},
      // The scale answered no, in its own words, whichever outcome the library gives it.
      {PONDRIX_ERR_SCALE_REFUSED, PONDRIX_OUTCOME_NOT_CONFIRMED, 409, "scale_refused",
       "The scale refused the command (it said: T I)", "The scale refused the command (it said: T I)."},
      {PONDRIX_ERR_SCALE_REFUSED, PONDRIX_OUTCOME_REFUSED, 409, "scale_refused",
       "The scale 'counter' refused the tare; check", ""},
  };
  for (const auto& c : cases) {
    // Names the row in each failure below; for the confirmed row the word is empty.
    SCOPED_TRACE(c.word);
    const ApiResponse response = routes.confirmedAnswer(CommandResult{c.error, c.outcome, now, c.refusal},
                                                        "counter", tare, std::chrono::milliseconds(3000));
    EXPECT_EQ(response.status, c.status);
    const json answer = body(response);
    if (c.status == 200) {
      EXPECT_EQ(answer["confirmed"], true);
    } else {
      EXPECT_EQ(answer["error"], c.word);
      // A client that looks only for "confirmed" must not find it in an error answer.
      EXPECT_FALSE(answer.contains("confirmed"));
      EXPECT_NE(answer["reason"].get<std::string>().find(c.said), std::string::npos) << answer["reason"];
    }
    // Leaves out the two rows where nothing was sent. The json is const, and its operator[]
    // requires the key to exist, so the reading is looked up only where it is expected.
    if (c.outcome != PONDRIX_OUTCOME_REFUSED || c.error == PONDRIX_ERR_SCALE_REFUSED) {
      EXPECT_EQ(answer["reading"]["scale"], "counter");
    }
  }
}

TEST_F(ApiTest, LongOperationsAreHandedToTheServer) {
  const Api routes = api();
  // timeout_ms comes second in the query, behind a parameter the route does not know: x=1 is
  // skipped and 250 is still found.
  const Route stable = routes.route(request("GET", "/v1/scales/counter/stable?x=1&timeout_ms=250"));
  EXPECT_EQ(stable.kind, Route::Kind::StableRead);
  EXPECT_EQ(stable.scale, "counter");
  EXPECT_EQ(stable.timeout, std::chrono::milliseconds(250));
  // Without the parameter the default applies; an empty timeout_ms= is a different case and is
  // refused with 400.
  EXPECT_EQ(routes.route(request("GET", "/v1/scales/counter/stable")).timeout, Api::kDefaultStableTimeout);
  const Route events = routes.route(request("GET", "/v1/scales/counter/events"));
  EXPECT_EQ(events.kind, Route::Kind::Stream);
  EXPECT_EQ(events.scale, "counter");
}

TEST_F(ApiTest, StableAnswerNamesWhyNoneCame) {
  const Api routes = api();
  scale_->line(3, true);
  // The third argument says whether a stable weight came. When it did, the answer is 200 with the
  // reading.
  EXPECT_EQ(routes.stableAnswer("counter", scale_->read(), true, std::chrono::milliseconds(10)).status, 200);
  const struct {
    ScaleState state;
    int status;
    const char* error;
  } cases[] = {{ScaleState::Live, 504, "timeout"},
               {ScaleState::Connecting, 504, "timeout"},
               {ScaleState::Stale, 503, "stale"},
               {ScaleState::Disconnected, 503, "disconnected"}};
  // When none came, the scale's state picks the error. Live and connecting scales just ran out of
  // time (504), while stale and disconnected ones give their own word (503). The reading is sent
  // along, and its state must agree.
  for (const auto& entry : cases) {
    scale_->state(entry.state);
    const ApiResponse response =
        routes.stableAnswer("counter", scale_->read(), false, std::chrono::milliseconds(10));
    EXPECT_EQ(response.status, entry.status);
    EXPECT_EQ(body(response)["error"], entry.error);
    EXPECT_EQ(body(response)["reading"]["state"], stateName(entry.state));
  }
}

TEST_F(ApiTest, TokenIsNeededForDataAndCommandsButNotThePageOrHealth) {
  const Api routes = api(kToken);
  // The whole token must match: one extra character, another scheme or the token without a scheme
  // is refused. The last row shows the leniency allowed: the scheme in lower case, two spaces
  // after it and one at the end.
  const struct {
    std::optional<std::string> authorization;
    int status;
  } cases[] = {
      {std::nullopt, 401},
      {std::string("Bearer wrong-token-0123456789"), 401},
      {std::string("Bearer ") + kToken + "x", 401},
      {std::string("Basic ") + kToken, 401},
      {std::string(kToken), 401},
      {std::string("Bearer ") + kToken, 200},
      {std::string("bearer  ") + kToken + " ", 200},
  };
  for (const auto& entry : cases) {
    // The metrics need the token as well, since they name the scales.
    for (const char* target : {"/v1/scales", "/v1/scales/counter/reading", "/metrics"}) {
      ApiRequest get = request("GET", target);
      get.authorization = entry.authorization;
      EXPECT_EQ(answer(routes, get).status, entry.status)
          << target << ' ' << entry.authorization.value_or("none");
    }
    ApiRequest tare = request("POST", "/v1/scales/counter/tare");
    tare.authorization = entry.authorization;
    const ApiResponse response = answer(routes, tare);
    EXPECT_EQ(response.status, entry.status);
    if (entry.status == 401) {
      EXPECT_EQ(body(response)["error"], "unauthorized");
      EXPECT_EQ(response.body.find(kToken), std::string::npos) << "an answer must never show the token";
    }
  }
  EXPECT_EQ(scale_->sent().size(), 2u);  // only the two with the right token
  EXPECT_EQ(answer(routes, request("GET", "/")).status, 200);
  EXPECT_EQ(answer(routes, request("GET", "/healthz")).status, 200);
  // An unknown scale must not tell a caller without the token which names exist.
  EXPECT_EQ(answer(routes, request("GET", "/v1/scales/nobody")).status, 401);
}

TEST_F(ApiTest, ForeignOriginsAreRefusedAndAllowedOnesGetCorsHeaders) {
  const Api routes = api(std::nullopt, {"http://till.local:8080"});
  // Scheme, host and port of the origin must all match the Host, with letter case ignored in the
  // name: LOCALHOST matches localhost, but https or port 9999 on the same address does not.
  const struct {
    const char* origin;
    const char* host;
    int status;
    bool cors;
  } cases[] = {
      {"http://127.0.0.1:8470", kHost, 200, false},  // the page itself
      {"http://LOCALHOST:8470", "localhost:8470", 200, false},
      {"http://till.local:8080", kHost, 200, true},  // on the allow-list
      {"http://evil.example", kHost, 403, false},
      {"http://127.0.0.1:9999", kHost, 403, false},  // another local service's page
      {"null", kHost, 403, false},                   // sandboxed frames, files
      {"https://127.0.0.1:8470", kHost, 403, false},
      // A page that rebinds its own name to 127.0.0.1 is its own origin,
      // but not a loopback name.
      {"http://rebound.example:8470", "rebound.example:8470", 403, false},
  };
  for (const auto& entry : cases) {
    for (const char* method : {"POST", "GET"}) {
      // The method's first letter picks the target: POST sends a tare, GET reads.
      ApiRequest call =
          request(method, std::string("/v1/scales/counter/") + (method[0] == 'P' ? "tare" : "reading"));
      call.origin = entry.origin;
      call.host = entry.host;
      const ApiResponse response = answer(routes, call);
      EXPECT_EQ(response.status, entry.status) << method << ' ' << entry.origin;
      if (entry.status == 403) {
        const std::string error = body(response)["error"];
        // Either word will do: the rebound name fails the host rule as well as the origin rule,
        // and the test does not fix which one answers.
        EXPECT_TRUE(error == "forbidden_origin" || error == "forbidden_host") << error;
      }
      // These headers are worked out from the request apart from its answer. Only the allow-listed
      // origin gets the CORS header; the service's own page needs none.
      const auto headers = routes.commonHeaders(call);
      const bool cors = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return header.first == "Access-Control-Allow-Origin";
      });
      EXPECT_EQ(cors, entry.cors) << entry.origin;
    }
  }
  // Three rows are accepted, each with one POST, so three tares were sent; the GETs add nothing.
  EXPECT_EQ(scale_->sent().size(), 3u);
  // A browser sends this OPTIONS request before a cross-origin command, and the command follows
  // only if the answer permits it.
  ApiRequest preflight = request("OPTIONS", "/v1/scales/counter/tare");
  preflight.origin = "http://till.local:8080";
  EXPECT_EQ(answer(routes, preflight).status, 204);
  preflight.origin = "http://evil.example";
  EXPECT_EQ(answer(routes, preflight).status, 403);
}

TEST_F(ApiTest, OnLoopbackOnlyLoopbackHostsByParsingAndNamesConfiguredReachTheScale) {
  const Api routes = api(std::nullopt, {}, true, {"till.local"});
  const struct {
    const char* host;
    int status;  // for reads and commands alike
  } cases[] = {
      {"127.0.0.1", 200},
      {"127.0.0.1:8470", 200},
      {"127.255.3.4:1", 200},
      {"LOCALHOST:8470", 200},
      {"localhost", 200},
      {"[::1]:8470", 200},
      {"[::1]", 200},
      {"till.local:8470", 200},  // configured
      {"127.0.0.1.attacker.example", 403},
      {"127.0.0.1.attacker.example:8470", 403},
      {"127.attacker.test", 403},
      {"127.1", 403},
      {"127.0.1", 403},
      {"127.0.0.1.", 403},
      {"127.0.0.01", 403},  // octal to some resolvers
      {"0x7f.0.0.1", 403},
      {"2130706433", 403},  // 127.0.0.1 as one number
      {"127.0.0.256", 403},
      {"128.0.0.1", 403},
      {"localhost.attacker.example", 403},
      {"localhost.", 403},
      {"[::1].attacker.example", 403},
      {"[::ffff:127.0.0.1]", 403},
      {"::1", 403},  // an IPv6 address in Host needs its brackets
      {"127.0.0.1:", 403},
      {"127.0.0.1:0", 403},
      {"127.0.0.1:65536", 403},
      {"127.0.0.1:80x", 403},
      {"127.0.0.1 :80", 403},
      {"till.local.attacker.example", 403},
      {"[::1", 403},
      {"evil.example", 403},
  };
  int accepted = 0;
  for (const auto& entry : cases) {
    for (const char* target : {"/v1/scales", "/v1/scales/counter/reading", "/metrics"}) {
      ApiRequest get = request("GET", target);
      get.host = entry.host;
      EXPECT_EQ(answer(routes, get).status, entry.status) << entry.host << ' ' << target;
    }
    // A page from the name itself: its own origin, as a rebinding page is.
    for (const bool withOrigin : {false, true}) {
      ApiRequest tare = request("POST", "/v1/scales/counter/tare");
      tare.host = entry.host;
      // Origin and Host then agree, so the same-origin rule alone would let the request through.
      // The error must still be forbidden_host, which means the host is judged first.
      if (withOrigin) tare.origin = std::string("http://") + entry.host;
      const ApiResponse response = answer(routes, tare);
      EXPECT_EQ(response.status, entry.status) << entry.host;
      if (entry.status == 403) {
        EXPECT_EQ(body(response)["error"], "forbidden_host") << entry.host;
      }
      if (response.status == 200) ++accepted;
    }
  }
  // Only the loopback and configured hosts' tares reached the scale.
  EXPECT_EQ(scale_->sent().size(), static_cast<std::size_t>(accepted));
  // Eight accepted hosts, each with one tare without and one with an Origin.
  EXPECT_EQ(accepted, 16);
}

TEST_F(ApiTest, AMissingHostOrARepeatedHostOrOriginIsMalformed) {
  const Api routes = api();
  // An empty Host counts as a missing one. In the repeated rows the host itself is valid, so only
  // the repetition can cause the refusal.
  const struct {
    std::optional<std::string> host;
    std::vector<std::string> repeated;
    const char* error;
  } cases[] = {
      {std::nullopt, {}, "missing_host"},
      {std::string(), {}, "missing_host"},
      {std::string(kHost), {"Host"}, "duplicate_header"},
      {std::string(kHost), {"Origin"}, "duplicate_header"},
  };
  for (const auto& entry : cases) {
    // The page and the health check need no token, yet these rules hold for them too.
    for (const char* target : {"/", "/healthz", "/v1/scales/counter/tare"}) {
      ApiRequest call = request(target[1] == 'v' ? "POST" : "GET", target);
      call.host = entry.host;
      call.repeated = entry.repeated;
      const ApiResponse response = answer(routes, call);
      EXPECT_EQ(response.status, 400) << target << ' ' << entry.error;
      EXPECT_EQ(body(response)["error"], entry.error) << target;
    }
  }
  EXPECT_TRUE(scale_->sent().empty());
}

TEST_F(ApiTest, BeyondLoopbackAnyHostNameIsTakenAndTheTokenProtects) {
  // No host names are configured and loopback is off, so the name must not lead to a 403. The
  // first answer is 401 for the missing token, and the same request with the token gets 200.
  const Api routes = api(kToken, {}, false);
  ApiRequest call = request("GET", "/v1/scales");
  call.host = "scales.example:8470";
  EXPECT_EQ(answer(routes, call).status, 401);
  call.authorization = std::string("Bearer ") + kToken;
  EXPECT_EQ(answer(routes, call).status, 200);
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  // Texts of unequal length are tried both ways round, so a comparison that stops at the end of
  // the shorter one would fail.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"", "", true},
               {"abc", "abc", true},
               {"abc", "abd", false},
               {"abc", "ab", false},
               {"ab", "abc", false},
               {"", "a", false},
               {"secret-token", "secret-tokeN", false}};
  for (const auto& entry : cases)
    EXPECT_EQ(constantTimeEqual(entry.a, entry.b), entry.equal) << entry.a << '|' << entry.b;
  // The explicit length of 3 keeps the bytes after the NUL. Built from a plain C string both views
  // would be just "a", and would compare equal.
  EXPECT_FALSE(constantTimeEqual(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(LoopbackHost, KnowsTheLoopbackNames) {
  // Takes bare hosts without port or brackets: "::1" passes here, though a Host header must write
  // it as [::1].
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "10.0.0.7", "128.0.0.1", "localhost.example", ""}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace pondrix::serve
