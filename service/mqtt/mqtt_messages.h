// The topics and payloads of the MQTT publisher, as pure functions.
//
//   PREFIX/status                 retained: {"status": "online"|"offline", "site", "scales"}
//   PREFIX/SCALE/state            retained: the reading (the HTTP API's fields) with "scale", "protocol",
//                                 "time_ms"
//   PREFIX/SCALE/reading          each change of the reading, or at most N a second
//   PREFIX/SCALE/event            {"event": "reconnect"|"zero"|"tare"|"calibration"|"sale", ...}
//   PREFIX/SCALE/command/NAME     subscribed: zero, tare, preset-tare, clear-tare (calibrate, zero-point
//                                 when allowed)
//   PREFIX/SCALE/reply/NAME       the command's result: {"ok", "scale", "command", "id", "error", "reason"}
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "service/scales/scale_source.h"

namespace pondrix::mqtt {

class Topics {
 public:
  explicit Topics(std::string prefix) : prefix_(std::move(prefix)) {}
  const std::string& prefix() const { return prefix_; }
  std::string status() const { return prefix_ + "/status"; }
  std::string state(const std::string& scale) const { return prefix_ + "/" + scale + "/state"; }
  std::string reading(const std::string& scale) const { return prefix_ + "/" + scale + "/reading"; }
  std::string event(const std::string& scale) const { return prefix_ + "/" + scale + "/event"; }
  std::string reply(const std::string& scale, const std::string& name) const {
    return prefix_ + "/" + scale + "/reply/" + name;
  }
  // The one subscription: every scale's commands and nothing else.
  std::string commandFilter() const { return prefix_ + "/+/command/+"; }

 private:
  std::string prefix_;
};

struct CommandTopic {
  std::string scale;
  std::string name;
};

// The scale and command of a topic under the prefix; nullopt for any other
// topic (another prefix, more or fewer levels, a scale name that cannot be one).
std::optional<CommandTopic> parseCommandTopic(const Topics& topics, const std::string& topic);

struct CommandRequest {
  client::Command command = client::Command::Zero;
  double value = 0;
  nlohmann::json id;                           // echoed in the reply; null when none
  std::chrono::milliseconds confirmWithin{0};  // 0: answer once written
};

struct CommandRefusal {
  std::string error;   // as the HTTP API's: invalid_value, confirm_required, ...
  std::string reason;  // one sentence
  nlohmann::json id;
};

// A command sent longer ago than this by its own "time_ms", or stamped
// further ahead, is refused: it was held up somewhere and the load on the
// scale may have changed since.
constexpr std::int64_t kMaxCommandAgeMs = 5000;

// What a command message asks for. The payload is empty or a JSON object
// {"id", "time_ms", "value", "confirm", "confirm_within_ms"}; "id" (any
// JSON value) comes back in the reply; "time_ms" is when it was sent, in ms
// since 1970 as the state payloads give it, checked against nowMs;
// "confirm_within_ms" asks the reply to wait for the command's own outcome;
// calibrate and zero-point only when allowed.
std::variant<CommandRequest, CommandRefusal> parseCommand(const std::string& name, const std::string& payload,
                                                          bool allowCalibration, std::int64_t nowMs);

// The "id" of a command payload, or null: for a refusal that reads no more.
nlohmann::json commandId(const std::string& payload);

constexpr std::size_t kMaxCommandPayload = 4096;

std::string statusPayload(const std::string& site, bool online, const std::vector<std::string>& scales);
// protocol: the scale's (ScaleSource::protocol), so a subscriber knows what it can send.
std::string statePayload(const std::string& scale, const std::string& protocol,
                         const serve::Reading& snapshot, std::int64_t timeMs);
std::string readingPayload(const std::string& scale, const serve::Reading& snapshot);
// A scale came back from disconnected.
std::string reconnectPayload(const std::string& scale, const serve::Reading& snapshot);
// A command went to the scale (from any client): its event and its result.
std::string commandEventPayload(const std::string& scale, client::Command command, double value, int result,
                                const serve::Reading& after);
// A sale was taken on the scale (from any client): the reading taken.
std::string salePayload(const std::string& scale, const serve::Reading& taken);
std::string replyPayload(const std::string& scale, const std::string& name, const nlohmann::json& id,
                         int result);
// The reply to a command that waited for its own outcome: "confirmed", and
// the reading that showed it or the last one.
std::string confirmedReplyPayload(const std::string& scale, const std::string& name, const nlohmann::json& id,
                                  const client::CommandResult& result);
std::string refusalPayload(const std::string& scale, const std::string& name, const CommandRefusal& refusal);

// Whether a reading differs from the last one published in anything but
// its sequence and age: the weight, the flags, the unit or the state.
bool readingChanged(const serve::Reading& before, const serve::Reading& now);

}  // namespace pondrix::mqtt
