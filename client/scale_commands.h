// The commands a client sends to a scale, once for every front end: their
// names in HTTP routes and MQTT topics, whether they take a value and
// which, whether they touch the calibration, what their effect is called
// and the sentences that refuse a value.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace pondrix::client {

enum class Command { Zero, ForceZero, Tare, PresetTare, Calibrate, ZeroPoint, ClearTare };

struct CommandInfo {
  const char* name;    // "preset-tare": the HTTP route's and the MQTT topic's word
  const char* label;   // "Preset tare": how the tool names it in a sentence
  const char* effect;  // "the preset tare": what a confirmation waits to see
  const char* why;     // what a scale that ignores it usually wants
  const char* event;   // the MQTT event it is reported as: "zero", "tare", "calibration"
  Command command;
  bool takesValue;   // preset tare and calibration carry a weight
  bool calibration;  // changes the span or the zero point: MQTT takes it only when allowed
};

// The longest a client may ask to wait for a command's own outcome (HTTP's
// confirm_within_ms, MQTT's "confirm_within_ms"): a till waits no longer.
constexpr std::chrono::milliseconds kMaxConfirmWait{10000};

const CommandInfo& commandInfo(Command command);
// The command of an HTTP route or MQTT topic word; none for any other word.
const CommandInfo* findCommand(const std::string& name);

// A value refused before anything is sent: an error word and one sentence.
struct ValueRefusal {
  std::string error;  // "invalid_value", "confirm_required"
  std::string reason;
};

// The value's own rule: a preset tare is 0 or more, a calibration weight
// more than 0. None when the value may be sent.
std::optional<ValueRefusal> checkValue(Command command, double value);

// The value of a JSON command body ({"value": V}, calibration also
// "confirm": true) as HTTP and MQTT take it, or why it is refused.
std::variant<double, ValueRefusal> valueOfBody(Command command, const nlohmann::json& body);

}  // namespace pondrix::client
