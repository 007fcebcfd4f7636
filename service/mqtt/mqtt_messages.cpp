/*
 * Reads a command's topic and payload into a request or a refusal, and writes readings, events and
 * results as JSON text. An incoming message passes parseCommandTopic for its scale and name, then
 * parseCommand, which either yields a CommandRequest or stops at the first rule broken with a
 * CommandRefusal for refusalPayload. The outgoing side builds on client::readingJson and adds the
 * fields that differ from topic to topic. The functions keep no state between calls; the current
 * time is passed in, so the same arguments are judged the same way.
 */
#include "service/mqtt/mqtt_messages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "client/json_text.h"
#include "client/reading_json.h"
#include "pondrix_session.h"
#include "service/scales/scale_errors.h"

namespace pondrix::mqtt {
namespace {

using client::Command;

// What MQTT takes (force-zero is left to HTTP and the tool); calibration
// only when allowed.
constexpr Command kMqttCommands[] = {Command::Zero,      Command::Tare,      Command::PresetTare,
                                     Command::ClearTare, Command::Calibrate, Command::ZeroPoint};

// Null both for a name no command has and for a command that exists but is not in kMqttCommands,
// so parseCommand answers the two alike.
const client::CommandInfo* mqttCommand(const std::string& name) {
  const client::CommandInfo* command = client::findCommand(name);
  if (!command) return nullptr;
  const bool taken = std::find(std::begin(kMqttCommands), std::end(kMqttCommands), command->command) !=
                     std::end(kMqttCommands);
  return taken ? command : nullptr;
}

constexpr std::size_t kMaxScaleName = 32;

// The character set leaves out '/', '+' and '#', which have a meaning of their own in MQTT topics
// and filters. An empty name fails, as does one of 33 characters.
bool scaleName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxScaleName && std::all_of(name.begin(), name.end(), [](char c) {
    // std::isalnum is undefined for a negative char, hence the cast: a byte above 127 may be
    // negative where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

CommandRefusal refuse(const std::string& error, const std::string& reason, nlohmann::json id = nullptr) {
  return CommandRefusal{error, reason, std::move(id)};
}

// The error word and sentence of the HTTP API for a pondrix_error.
nlohmann::json errorFields(int result, const std::string& scale) {
  // The text goes through utf8Safe before it enters the JSON, as the reason may quote a name.
  const serve::ScaleError error = serve::commandErrorOf(result, scale);
  return nlohmann::json{{"error", client::utf8Safe(error.error)}, {"reason", client::utf8Safe(error.reason)}};
}

// now - stamp, or none when it does not fit: a stamp near either end of
// the range is no time, and the plain difference would overflow.
std::optional<std::int64_t> checkedAge(std::int64_t nowMs, std::int64_t stampMs) {
  using Limits = std::numeric_limits<std::int64_t>;
  // Each branch moves the stamp to the side where the sum cannot overflow. With stampMs -1 and
  // nowMs at the maximum, the limit is maximum - 1, nowMs exceeds it and there is no age; the
  // difference would have been one past the maximum.
  if (stampMs < 0 ? nowMs > Limits::max() + stampMs : nowMs < Limits::min() + stampMs) return std::nullopt;
  return nowMs - stampMs;
}

// sent: when, as a phrase ("was sent 12 s ago").
CommandRefusal staleCommand(const std::string& sent, const nlohmann::json& id) {
  // The sentence spells the limit out as 5 s, here and in clockMismatch, so a change of
  // kMaxCommandAgeMs has to change both texts.
  return refuse("stale_command",
                "The command " + sent + ", more than 5 s: send it again if it still applies.", id);
}

CommandRefusal clockMismatch(const nlohmann::json& id) {
  return refuse("clock_mismatch",
                "The command is stamped more than 5 s ahead of the service's clock; set both clocks by NTP.",
                id);
}

// Returns nullopt when the command may go on. A payload without "time_ms" passes unchecked, so the
// age limit protects just the senders that stamp their commands.
std::optional<CommandRefusal> timeRefusal(const nlohmann::json& body, std::int64_t nowMs,
                                          const nlohmann::json& id) {
  if (!body.contains("time_ms")) return std::nullopt;
  const nlohmann::json& stamp = body["time_ms"];
  // A JSON number with a fraction or exponent is no integer here, so 1000.0 is refused like a
  // string or null.
  if (!stamp.is_number_integer()) {
    return refuse("invalid_time", "Send \"time_ms\" as whole milliseconds since 1970 (UTC), or leave it out.",
                  id);
  }
  // Beyond the signed range: far ahead of any clock.
  if (stamp.is_number_unsigned() && stamp.get<std::uint64_t>() > std::uint64_t{INT64_MAX}) {
    return clockMismatch(id);
  }
  const std::int64_t stampMs = stamp.get<std::int64_t>();
  const std::optional<std::int64_t> age = checkedAge(nowMs, stampMs);
  // No age means the difference does not fit in 64 bits: a negative stamp lies far in the past,
  // any other far in the future.
  if (!age)
    return stampMs < 0 ? staleCommand("is stamped long before the service's clock", id) : clockMismatch(id);
  // Exactly 5000 ms still passes, in both directions. An age of 12345 ms is refused and reported
  // as 12 s, since the division drops the rest.
  if (*age > kMaxCommandAgeMs) return staleCommand("was sent " + std::to_string(*age / 1000) + " s ago", id);
  if (*age < -kMaxCommandAgeMs) return clockMismatch(id);
  return std::nullopt;
}

}  // namespace

// With the prefix pondrix/shop, the topic pondrix/shop/s1/command/tare leaves the rest
// s1/command/tare; the first slash is at 2, the marker matches there, and the result is scale s1
// with name tare. The name is not checked against the known commands here; parseCommand does that.
std::optional<CommandTopic> parseCommandTopic(const Topics& topics, const std::string& topic) {
  const std::string head = topics.prefix() + "/";
  if (topic.compare(0, head.size(), head) != 0) return std::nullopt;
  const std::string rest = topic.substr(head.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string marker = "/command/";
  // Comparing from the slash itself makes the marker the whole second level: s1/reply/tare fails,
  // and so does a rest too short to hold the marker.
  if (rest.compare(slash, marker.size(), marker) != 0) return std::nullopt;
  CommandTopic parsed{rest.substr(0, slash), rest.substr(slash + marker.size())};
  // A topic that starts with the slash gives an empty scale and fails in scaleName; a further
  // level, as in tare/x, shows up as a slash in the name.
  if (!scaleName(parsed.scale) || parsed.name.empty() || parsed.name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return parsed;
}

// The size is tested before parsing, so an oversized payload costs no parse. Text that is not JSON
// gives a discarded value instead of an exception; that is no object, so the id is null.
nlohmann::json commandId(const std::string& payload) {
  if (payload.size() > kMaxCommandPayload) return nullptr;
  const nlohmann::json body = nlohmann::json::parse(payload, nullptr, false);
  return body.is_object() && body.contains("id") ? body["id"] : nlohmann::json(nullptr);
}

// The checks run from the payload's form to the command, its permission, its age, the confirmation
// wait and last the value; a payload with several mistakes is answered for the first. Nothing is
// sent to a scale here.
std::variant<CommandRequest, CommandRefusal> parseCommand(const std::string& name, const std::string& payload,
                                                          bool allowCalibration, std::int64_t nowMs) {
  if (payload.size() > kMaxCommandPayload) {
    // The refusal carries a null id, because the payload has not been read. The sentence repeats
    // kMaxCommandPayload as a number, so the two change together.
    return refuse("payload_too_large",
                  "A command's payload may hold at most 4096 bytes: send {\"value\": V} or nothing.");
  }
  nlohmann::json body = nlohmann::json::object();
  // An empty payload or one of blanks alone keeps the empty object, which lets a bare message run
  // a command that needs no value.
  if (payload.find_first_not_of(" \t\r\n") != std::string::npos) {
    body = nlohmann::json::parse(payload, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return refuse("malformed_json",
                    "Send the command's payload as a JSON object, e.g. {\"value\": 1.5}, or empty.");
    }
  }
  // Taken before the remaining checks so that their refusals can echo it and the sender can match
  // the reply.
  const nlohmann::json id = body.contains("id") ? body["id"] : nlohmann::json(nullptr);
  const client::CommandInfo* known = mqttCommand(name);
  if (!known) {
    return refuse(
        "unknown_command",
        "MQTT takes the commands zero, tare, preset-tare and clear-tare; '" + name + "' is none of them.",
        id);
  }
  if (known->calibration && !allowCalibration) {
    return refuse("calibration_disabled",
                  "Calibration is not taken over MQTT unless the service runs with --mqtt-allow-calibration.",
                  id);
  }
  // A late command is refused before its other fields are looked at.
  if (std::optional<CommandRefusal> late = timeRefusal(body, nowMs, id)) return *late;
  CommandRequest request{known->command, 0, id};
  if (body.contains("confirm_within_ms")) {
    const nlohmann::json& within = body["confirm_within_ms"];
    // The parser stores a whole number without a minus sign as unsigned, so -1, 2.5 and "100" all
    // fail the first test. The limit is compared in 64 unsigned bits, before the number becomes a
    // duration. Zero is allowed and means no wait.
    if (!within.is_number_unsigned() ||
        within.get<std::uint64_t>() > static_cast<std::uint64_t>(client::kMaxConfirmWait.count())) {
      return refuse("invalid_timeout",
                    "Send \"confirm_within_ms\" as whole milliseconds from 0 to " +
                        std::to_string(client::kMaxConfirmWait.count()) + ", or leave it out.",
                    id);
    }
    request.confirmWithin = std::chrono::milliseconds(within.get<std::uint64_t>());
  }
  // A command that takes no value ignores a "value" in the payload, and request.value stays 0.
  if (!known->takesValue) return request;
  // The value rules are client::valueOfBody's; its refusal has no id, so the one read above is
  // added.
  const std::variant<double, client::ValueRefusal> value = client::valueOfBody(known->command, body);
  if (const auto* refusal = std::get_if<client::ValueRefusal>(&value)) {
    return refuse(refusal->error, refusal->reason, id);
  }
  request.value = std::get<double>(value);
  return request;
}

// An offline status leaves "scales" out altogether instead of sending an empty list.
std::string statusPayload(const std::string& site, bool online, const std::vector<std::string>& scales) {
  nlohmann::json json{{"status", online ? "online" : "offline"}, {"site", site}};
  if (online) json["scales"] = scales;
  return client::jsonText(json);
}

// timeMs is the caller's clock at the time the payload is built, not the time the reading was
// taken.
std::string statePayload(const std::string& scale, const std::string& protocol,
                         const serve::Reading& snapshot, std::int64_t timeMs) {
  nlohmann::json json = client::readingJson(snapshot);
  json["scale"] = scale;
  json["protocol"] = protocol;
  json["time_ms"] = timeMs;
  return client::jsonText(json);
}

std::string readingPayload(const std::string& scale, const serve::Reading& snapshot) {
  nlohmann::json json = client::readingJson(snapshot);
  json["scale"] = scale;
  return client::jsonText(json);
}

std::string reconnectPayload(const std::string& scale, const serve::Reading& snapshot) {
  return client::jsonText(
      nlohmann::json{{"event", "reconnect"}, {"scale", scale}, {"reading", client::readingJson(snapshot)}});
}

// "value" appears just for commands that take one. A failure adds the error word without the
// sentence; that goes to the sender in the reply.
std::string commandEventPayload(const std::string& scale, Command command, double value, int result,
                                const serve::Reading& after) {
  const client::CommandInfo& info = client::commandInfo(command);
  nlohmann::json json{
      {"event", info.event}, {"scale", scale}, {"command", info.name}, {"ok", result == PONDRIX_OK}};
  if (info.takesValue) json["value"] = value;
  if (result != PONDRIX_OK) json["error"] = errorFields(result, scale).value("error", "failed");
  json["reading"] = client::readingJson(after);
  return client::jsonText(json);
}

std::string salePayload(const std::string& scale, const serve::Reading& taken) {
  return client::jsonText(
      nlohmann::json{{"event", "sale"}, {"scale", scale}, {"reading", client::readingJson(taken)}});
}

// "error" and "reason" are present on failure alone, while "id" is there in both cases, null when
// the sender gave none.
std::string replyPayload(const std::string& scale, const std::string& name, const nlohmann::json& id,
                         int result) {
  nlohmann::json json{{"ok", result == PONDRIX_OK}, {"scale", scale}, {"command", name}, {"id", id}};
  if (result != PONDRIX_OK) {
    const nlohmann::json fields = errorFields(result, scale);
    json["error"] = fields.value("error", "failed");
    json["reason"] = fields.value("reason", "");
  }
  return client::jsonText(json);
}

// Starts from the plain reply, parsed back into JSON, and overrides what the outcome makes more
// precise, so both kinds of reply share their basic fields.
std::string confirmedReplyPayload(const std::string& scale, const std::string& name, const nlohmann::json& id,
                                  const client::CommandResult& result) {
  nlohmann::json json = nlohmann::json::parse(replyPayload(scale, name, id, result.error));
  if (result.outcome == PONDRIX_OUTCOME_NOT_CONFIRMED && result.error == PONDRIX_ERR_TIMEOUT) {
    json["error"] = "not_confirmed";
    json["reason"] = "The command went to '" + client::utf8Safe(scale) +
                     "', but no reading in time showed its effect; check the scale before relying on it.";
  }
  // Here the error word stays and the sentence alone is replaced, by one built from the scale's
  // own refusal.
  if (result.error == PONDRIX_ERR_SCALE_REFUSED) {
    const client::CommandInfo* command = client::findCommand(name);
    const serve::ScaleError refused =
        serve::scaleRefusalOf(scale, command ? command->effect : "the command", result.refusal);
    json["reason"] = client::utf8Safe(refused.reason);
  }
  // "confirmed" is true on success and false after a timeout or the scale's own refusal. It is
  // left out when the outcome is a refusal for another reason.
  if (result.outcome != PONDRIX_OUTCOME_REFUSED || result.error == PONDRIX_ERR_SCALE_REFUSED)
    json["confirmed"] = result.error == PONDRIX_OK;
  json["reading"] = client::readingJson(result.reading);
  return client::jsonText(json);
}

// The keys are those of a failed replyPayload, so a subscriber can read both with the same code.
std::string refusalPayload(const std::string& scale, const std::string& name, const CommandRefusal& refusal) {
  return client::jsonText(nlohmann::json{{"ok", false},
                                         {"scale", scale},
                                         {"command", name},
                                         {"id", refusal.id},
                                         {"error", refusal.error},
                                         {"reason", client::utf8Safe(refusal.reason)}});
}

// Outbox::reading discards a reading for which this is false, so a new field of serve::Reading
// that subscribers should see change must be compared here too. The weights are compared as text:
// 1.0 and 1.00 count as different.
bool readingChanged(const serve::Reading& before, const serve::Reading& now) {
  return before.state != now.state || before.hasWeight != now.hasWeight || before.netText != now.netText ||
         before.tareText != now.tareText || before.unit != now.unit || before.decimals != now.decimals ||
         before.zero != now.zero || before.tared != now.tared || before.stable != now.stable ||
         before.underRange != now.underRange || before.overRange != now.overRange;
}

}  // namespace pondrix::mqtt
