/*
 * Carries out one parsed command at a time on the scale model and tells the caller how it went.
 * Settings and identification requests bring back a reply line; the rest only accept or refuse. A
 * block of settings is applied only after its check byte has matched.
 */
#include "sim/command_handler.h"

#include <cstdio>
#include <stdexcept>

#include "sim/line_format.h"

namespace pondrix::sim {
namespace {

Outcome done(bool accepted) {
  Outcome outcome;
  outcome.accepted = accepted;
  return outcome;
}

Outcome replying(std::string line, std::string_view kind) {
  Outcome outcome = done(true);
  outcome.reply = std::move(line);
  // Kept as a view, so callers must pass text that outlives the Outcome, as a literal does.
  outcome.replyKind = kind;
  return outcome;
}

std::string hexByte(unsigned char byte) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

void checkIdentification(const std::string& code) {
  if (code.size() != ident::kCodeWidth || code.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument("the identification code must be 7 digits");
  }
}

CommandHandler::CommandHandler(ScaleModel& model, std::string id) : model_(model), id_(std::move(id)) {
  // Checked once here, so handle can put the code in a reply without testing it again.
  checkIdentification(id_);
}

Outcome CommandHandler::handle(const Command& command) {
  switch (command.kind) {
    case CommandKind::Zero: return done(model_.zero());
    // The model has no say in a forced zero or a new zero point: both are always accepted, while
    // the other actions return its verdict.
    case CommandKind::ForceZero: model_.forceZero(); return done(true);
    case CommandKind::Tare: return done(model_.tare());
    case CommandKind::PresetTare: return done(model_.presetTare(command.value));
    case CommandKind::Calibrate: return done(model_.calibrate(command.value));
    case CommandKind::ZeroPoint: model_.setZeroPoint(); return done(true);
    case CommandKind::Settings: return replying(settingsLine(settings_.current(model_)), "settings");
    case CommandKind::SetAll: return setAll(command);
    case CommandKind::Identify: return replying(identificationLine(id_), "id");
    case CommandKind::Unknown: break;
  }
  return done(false);
}

Outcome CommandHandler::setAll(const Command& command) {
  Outcome outcome = done(false);
  if (!command.checkValid) {
    // The check byte stands just before the ending. With a three-byte ending, a 100-byte command
    // has it at 100 - 3 - 1 = 96, and bytes 0 to 95 are what it covers.
    const std::size_t checkAt = command.bytes.size() - cmd::kSetAllEnd.size() - 1;
    const auto got = static_cast<unsigned char>(command.bytes[checkAt]);
    const unsigned char expected = checkByte(std::string_view(command.bytes).substr(0, checkAt));
    outcome.reason = "check byte " + hexByte(got) + ", expected " + hexByte(expected);
    return outcome;
  }
  // A value here is the refusal's reason; empty means the settings were applied.
  if (const std::optional<std::string> refused = settings_.apply(command.fields, model_)) {
    outcome.reason = *refused;
    return outcome;
  }
  return done(true);
}

}  // namespace pondrix::sim
