// A scale's protocol, framing and poll rate as a user gives them (the
// tool's --protocol, --framing and --poll-ms, the service's per-scale
// "protocol", "framing" and "poll_ms"), checked before anything is opened
// so each mistake gets one sentence naming what is valid.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pondrix::client {

// The families the library speaks, in its order (pondrix_protocol_name).
std::vector<std::string> protocolNames();
// "pondrix, sma, nci, 8217, mt-sics, indicator or ad", for sentences.
std::string protocolNameList();

// A poll interval must stay under the session's stale limit (1 s unless
// told otherwise), or every scale that answers would read as stale.
constexpr int kMinPollMs = 1;
constexpr int kMaxPollMs = 999;

// One sentence saying what is wrong with each, given as `what` ("--protocol",
// "\"protocol\" of scale 'deck'"); none when it may be used.
std::optional<std::string> protocolProblem(const std::string& what, const std::string& name);
std::optional<std::string> framingProblem(const std::string& what, const std::string& text);
std::optional<std::string> pollProblem(const std::string& what, long long milliseconds);

// "7e1" as the library names it: "7E1".
std::string framingText(const std::string& text);

}  // namespace pondrix::client
