#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/command_parser.h"
#include "sim/scale_model.h"
#include "sim/scale_settings.h"

namespace pondrix::sim {

struct Outcome {
  bool accepted = false;
  // A reply line, CR LF included, and its record kind ("settings", "id").
  std::optional<std::string> reply;
  std::string_view replyKind;
  // Why it was not accepted, when there is more to say than the kind.
  std::string reason;
};

// What the scale does with each command.
class CommandHandler {
 public:
  // id: 7 digits.
  CommandHandler(ScaleModel& model, std::string id);

  Outcome handle(const Command& command);

 private:
  Outcome setAll(const Command& command);

  ScaleModel& model_;
  ScaleSettings settings_;
  std::string id_;
};

// Throws std::invalid_argument unless code is exactly 7 digits.
void checkIdentification(const std::string& code);

}  // namespace pondrix::sim
