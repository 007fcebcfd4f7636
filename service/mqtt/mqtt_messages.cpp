#include "service/mqtt/mqtt_messages.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "client/json_text.h"
#include "pondrix_session.h"
#include "service/http/http_routes.h"
#include "service/scales/snapshot_json.h"

namespace pondrix::mqtt {
namespace {

using serve::Command;

struct CommandName {
  const char* name;
  Command command;
  bool calibration;  // only when MQTT may calibrate
  bool needsValue;
};

constexpr CommandName kCommands[] = {
    {"zero", Command::Zero, false, false},
    {"tare", Command::Tare, false, false},
    {"preset-tare", Command::PresetTare, false, true},
    {"calibrate", Command::Calibrate, true, true},
    {"zero-point", Command::ZeroPoint, true, false},
};

constexpr std::size_t kMaxScaleName = 32;

bool scaleName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxScaleName && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

const char* commandWord(Command command) {
  switch (command) {
    case Command::Zero: return "zero";
    case Command::ForceZero: return "force-zero";
    case Command::Tare: return "tare";
    case Command::PresetTare: return "preset-tare";
    case Command::Calibrate: return "calibrate";
    case Command::ZeroPoint: return "zero-point";
  }
  return "unknown";
}

const char* eventWord(Command command) {
  switch (command) {
    case Command::Zero:
    case Command::ForceZero: return "zero";
    case Command::Tare:
    case Command::PresetTare: return "tare";
    default: return "calibration";
  }
}

CommandRefusal refuse(const std::string& error, const std::string& reason, nlohmann::json id = nullptr) {
  return CommandRefusal{error, reason, std::move(id)};
}

// The error word and sentence of the HTTP API for a pondrix_error.
nlohmann::json errorFields(int result, const std::string& scale) {
  const serve::ApiResponse answer = serve::commandErrorForCode(result, scale);
  return nlohmann::json::parse(answer.body, nullptr, false);
}

std::optional<CommandRefusal> timeRefusal(const nlohmann::json& body, std::int64_t nowMs,
                                          const nlohmann::json& id) {
  if (!body.contains("time_ms")) return std::nullopt;
  const nlohmann::json& stamp = body["time_ms"];
  if (!stamp.is_number_integer()) {
    return refuse("invalid_time", "Send \"time_ms\" as whole milliseconds since 1970 (UTC), or leave it out.",
                  id);
  }
  const std::int64_t age = nowMs - stamp.get<std::int64_t>();
  if (age > kMaxCommandAgeMs) {
    return refuse("stale_command",
                  "The command was sent " + std::to_string(age / 1000) +
                      " s ago, more than 5 s: send it again if it still applies.",
                  id);
  }
  if (-age > kMaxCommandAgeMs) {
    return refuse("clock_mismatch",
                  "The command is stamped more than 5 s ahead of the service's clock; set both clocks by "
                  "NTP.",
                  id);
  }
  return std::nullopt;
}

}  // namespace

std::optional<CommandTopic> parseCommandTopic(const Topics& topics, const std::string& topic) {
  const std::string head = topics.prefix() + "/";
  if (topic.compare(0, head.size(), head) != 0) return std::nullopt;
  const std::string rest = topic.substr(head.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string marker = "/command/";
  if (rest.compare(slash, marker.size(), marker) != 0) return std::nullopt;
  CommandTopic parsed{rest.substr(0, slash), rest.substr(slash + marker.size())};
  if (!scaleName(parsed.scale) || parsed.name.empty() || parsed.name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return parsed;
}

nlohmann::json commandId(const std::string& payload) {
  if (payload.size() > kMaxCommandPayload) return nullptr;
  const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
  return body.is_object() && body.contains("id") ? body["id"] : nlohmann::json(nullptr);
}

std::variant<CommandRequest, CommandRefusal> parseCommand(const std::string& name, const std::string& payload,
                                                          bool allowCalibration, std::int64_t nowMs) {
  if (payload.size() > kMaxCommandPayload) {
    return refuse("payload_too_large",
                  "A command's payload may hold at most 4096 bytes: send {\"value\": V} or nothing.");
  }
  nlohmann::json body = nlohmann::json::object();
  if (payload.find_first_not_of(" \t\r\n") != std::string::npos) {
    body = nlohmann::json::parse(payload, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return refuse("malformed_json",
                    "Send the command's payload as a JSON object, e.g. {\"value\": 1.5}, or empty.");
    }
  }
  const nlohmann::json id = body.contains("id") ? body["id"] : nlohmann::json(nullptr);
  const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&name](const CommandName& entry) { return name == entry.name; });
  if (known == std::end(kCommands)) {
    return refuse("unknown_command",
                  "MQTT takes the commands zero, tare and preset-tare; '" + name + "' is none of them.", id);
  }
  if (known->calibration && !allowCalibration) {
    return refuse("calibration_disabled",
                  "Calibration is not taken over MQTT unless the service runs with --mqtt-allow-calibration.",
                  id);
  }
  if (std::optional<CommandRefusal> late = timeRefusal(body, nowMs, id)) return *late;
  CommandRequest request{known->command, 0, id};
  if (!known->needsValue) return request;
  if (!body.contains("value") || !body["value"].is_number() || !std::isfinite(body["value"].get<double>())) {
    return refuse("invalid_value", "Send the value as a number: {\"value\": 1.5}.", id);
  }
  request.value = body["value"].get<double>();
  if (known->command == Command::PresetTare && request.value < 0) {
    return refuse("invalid_value", "A preset tare must be 0 or more.", id);
  }
  if (known->command == Command::Calibrate) {
    if (!body.contains("confirm") || body["confirm"] != true) {
      return refuse(
          "confirm_required",
          "Calibration changes the scale's span: send {\"value\": V, \"confirm\": true} with the test "
          "weight V on the platform.",
          id);
    }
    if (request.value <= 0) return refuse("invalid_value", "The calibration weight must be more than 0.", id);
  }
  return request;
}

std::string statusPayload(const std::string& site, bool online, const std::vector<std::string>& scales) {
  nlohmann::json json{{"status", online ? "online" : "offline"}, {"site", site}};
  if (online) json["scales"] = scales;
  return serve::jsonText(json);
}

std::string statePayload(const std::string& scale, const serve::Snapshot& snapshot, std::int64_t timeMs) {
  nlohmann::json json = serve::snapshotJson(snapshot);
  json["scale"] = scale;
  json["time_ms"] = timeMs;
  return serve::jsonText(json);
}

std::string readingPayload(const std::string& scale, const serve::Snapshot& snapshot) {
  nlohmann::json json = serve::snapshotJson(snapshot);
  json["scale"] = scale;
  return serve::jsonText(json);
}

std::string reconnectPayload(const std::string& scale, const serve::Snapshot& snapshot) {
  return serve::jsonText(
      nlohmann::json{{"event", "reconnect"}, {"scale", scale}, {"reading", serve::snapshotJson(snapshot)}});
}

std::string commandEventPayload(const std::string& scale, Command command, double value, int result,
                                const serve::Snapshot& after) {
  nlohmann::json json{{"event", eventWord(command)},
                      {"scale", scale},
                      {"command", commandWord(command)},
                      {"ok", result == PONDRIX_OK}};
  if (command == Command::PresetTare || command == Command::Calibrate) json["value"] = value;
  if (result != PONDRIX_OK) json["error"] = errorFields(result, scale).value("error", "failed");
  json["reading"] = serve::snapshotJson(after);
  return serve::jsonText(json);
}

std::string replyPayload(const std::string& scale, const std::string& name, const nlohmann::json& id,
                         int result) {
  nlohmann::json json{{"ok", result == PONDRIX_OK}, {"scale", scale}, {"command", name}, {"id", id}};
  if (result != PONDRIX_OK) {
    const nlohmann::json fields = errorFields(result, scale);
    json["error"] = fields.value("error", "failed");
    json["reason"] = fields.value("reason", "");
  }
  return serve::jsonText(json);
}

std::string refusalPayload(const std::string& scale, const std::string& name, const CommandRefusal& refusal) {
  return serve::jsonText(nlohmann::json{{"ok", false},
                                        {"scale", scale},
                                        {"command", name},
                                        {"id", refusal.id},
                                        {"error", refusal.error},
                                        {"reason", serve::utf8Safe(refusal.reason)}});
}

bool readingChanged(const serve::Snapshot& before, const serve::Snapshot& now) {
  return before.state != now.state || before.hasWeight != now.hasWeight || before.netText != now.netText ||
         before.tareText != now.tareText || before.unit != now.unit || before.decimals != now.decimals ||
         before.zero != now.zero || before.tared != now.tared || before.stable != now.stable ||
         before.underRange != now.underRange || before.overRange != now.overRange;
}

}  // namespace pondrix::mqtt
