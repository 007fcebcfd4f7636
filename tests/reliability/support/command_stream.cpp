/*
 * Checks and counts the commands that the parser cuts from the incoming bytes. feed passes each
 * command to contentError and tallies it by kind, until a first error is kept; from then on
 * nothing more is counted, so the counts mean something just while error() is empty. count finds
 * the kind for a head text through kHeads.
 */
#include "reliability/support/command_stream.h"

#include <algorithm>
#include <cstdio>

#include "protocol/value_text.h"

namespace pondrix::reliability {
namespace {

using sim::CommandKind;

struct Head {
  std::string_view text;
  CommandKind kind;
};

constexpr Head kHeads[] = {
    {sim::cmd::kZero, CommandKind::Zero},
    {sim::cmd::kForceZero, CommandKind::ForceZero},
    {sim::cmd::kTare, CommandKind::Tare},
    {sim::cmd::kSettings, CommandKind::Settings},
    {sim::cmd::kZeroPoint, CommandKind::ZeroPoint},
    {sim::cmd::kIdentify, CommandKind::Identify},
    {sim::cmd::kPresetTare, CommandKind::PresetTare},
    {sim::cmd::kCalibrate, CommandKind::Calibrate},
    {sim::cmd::kSetAll, CommandKind::SetAll},
};

std::string escaped(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (const char c : bytes) {
    // Without the unsigned cast a byte of 0x80 or more could be negative and print with extra
    // leading f digits. "T3" CR LF comes out as T3\x0d\x0a.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

// head, the value text, "#" CR LF.
std::size_t valueTextLength(const sim::Command& command, std::string_view head) {
  // For "KCAL:12.5#" CR LF this is 12 - 5 - 1 - 2 = 4. The subtraction is unsigned, so the command
  // must hold all these parts.
  return command.bytes.size() - head.size() - sim::cmd::kValueEnd.size() - sim::kLineEnd.size();
}

}  // namespace

CommandStream::CommandStream(std::vector<std::string> settingsFields)
    : settingsFields_(std::move(settingsFields)) {}

void CommandStream::feed(std::string_view bytes) {
  for (const sim::Command& command : parser_.feed(bytes)) {
    if (!error_.empty()) return;
    if (command.kind == CommandKind::Unknown) {
      error_ = "malformed command at " + escaped(command.bytes.substr(0, 80));
      return;
    }
    // A command with bad contents is still counted here; the test at the top of the loop then
    // skips those after it.
    error_ = contentError(command);
    ++counts_[command.kind];
  }
}

std::string CommandStream::contentError(const sim::Command& command) const {
  if (command.kind == CommandKind::PresetTare || command.kind == CommandKind::Calibrate) {
    const std::string_view head =
        command.kind == CommandKind::PresetTare ? sim::cmd::kPresetTare : sim::cmd::kCalibrate;
    if (valueTextLength(command, head) > kValueTextMax)
      return "value text too long in " + escaped(command.bytes);
  }
  if (command.kind == CommandKind::SetAll) {
    if (!command.checkValid) return "wrong check byte in " + escaped(command.bytes);
    // All empty or all as last replied, never a mix.
    const bool empty = std::all_of(command.fields.begin(), command.fields.end(),
                                   [](const std::string& field) { return field.empty(); });
    // Given both ends of both ranges, std::equal also fails when the number of fields differs.
    const bool replied = std::equal(command.fields.begin(), command.fields.end(), settingsFields_.begin(),
                                    settingsFields_.end());
    if (!empty && !replied) return "settings neither empty nor as replied in " + escaped(command.bytes);
  }
  return "";
}

std::size_t CommandStream::count(const std::string& head) const {
  for (const Head& known : kHeads) {
    if (known.text != head) continue;
    const auto found = counts_.find(known.kind);
    return found == counts_.end() ? 0 : found->second;
  }
  return 0;
}

}  // namespace pondrix::reliability
