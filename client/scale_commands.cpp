/*
 * Keeps one table of commands, looks rows up by enum value or by name, and decides whether a JSON
 * command body carries a usable value. valueOfBody tests for a number first, then the
 * confirmation, then the range, and leaves the range to checkValue, which callers holding a plain
 * double can use directly. A refusal is returned as a ValueRefusal, not thrown.
 */
#include "client/scale_commands.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pondrix::client {
namespace {

constexpr CommandInfo kCommands[] = {
    {"zero", "Zero", "the zero", "a scale zeroes only a stable load near zero", "zero", Command::Zero, false,
     false},
    {"force-zero", "Force zero", "the zero", "a scale zeroes only a stable load near zero", "zero",
     Command::ForceZero, false, false},
    {"tare", "Tare", "the tare", "a scale tares only a load in range", "tare", Command::Tare, false, false},
    {"preset-tare", "Preset tare", "the preset tare", "a scale takes a preset tare only within its capacity",
     "tare", Command::PresetTare, true, false},
    {"calibrate", "Calibration", "the calibration", "a scale calibrates only with a stable load in range",
     "calibration", Command::Calibrate, true, true},
    {"zero-point", "Zero point", "the zero point",
     "a scale sets its zero point only with an empty, stable platform", "calibration", Command::ZeroPoint,
     false, true},
    {"clear-tare", "Clear tare", "the clearing of the tare",
     "a scale clears a tare only while one is in effect", "tare", Command::ClearTare, false, false},
};

ValueRefusal invalidValue(const char* reason) { return ValueRefusal{"invalid_value", reason}; }

}  // namespace

// The search result is dereferenced without an end check, so each Command must have a row in
// kCommands; add both together.
const CommandInfo& commandInfo(Command command) {
  return *std::find_if(std::begin(kCommands), std::end(kCommands),
                       [command](const CommandInfo& entry) { return entry.command == command; });
}

const CommandInfo* findCommand(const std::string& name) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&name](const CommandInfo& entry) { return name == entry.name; });
  return found == std::end(kCommands) ? nullptr : found;
}

std::optional<ValueRefusal> checkValue(Command command, double value) {
  if (command == Command::PresetTare && value < 0) return invalidValue("A preset tare must be 0 or more.");
  if (command == Command::Calibrate && value <= 0) {
    return invalidValue("The calibration weight must be more than 0.");
  }
  return std::nullopt;
}

std::variant<double, ValueRefusal> valueOfBody(Command command, const nlohmann::json& body) {
  // The order matters: contains is false for a body that is not an object, and get<double> would
  // throw on a string, so both are ruled out first.
  if (!body.contains("value") || !body["value"].is_number() || !std::isfinite(body["value"].get<double>())) {
    return invalidValue("Send the value as a number: {\"value\": 1.5}.");
  }
  const double value = body["value"].get<double>();
  // Only the JSON boolean true confirms; 1 or "true" does not. This runs before the range rule, so
  // {"value": 0} alone gives confirm_required, and invalid_value only once confirmed.
  if (command == Command::Calibrate && (!body.contains("confirm") || body["confirm"] != true)) {
    return ValueRefusal{
        "confirm_required",
        "Calibration changes the scale's span: send {\"value\": V, \"confirm\": true} with the "
        "test weight V on the platform."};
  }
  if (std::optional<ValueRefusal> refused = checkValue(command, value)) return *refused;
  return value;
}

}  // namespace pondrix::client
