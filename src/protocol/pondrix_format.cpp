#include "protocol/pondrix_format.h"

#include <cstring>

#include "log/messages.h"
#include "protocol/command_builder.h"
#include "protocol/fixed_text.h"
#include "protocol/number_text.h"
#include "protocol/value_text.h"
#include "protocol/weight_line.h"

namespace pondrix {
namespace {

constexpr std::size_t kCodePos = 4;
constexpr std::size_t kCodeWidth = 7;
// A reply must reach past the code's last position to carry a new code.
constexpr std::size_t kMinCodeLineCount = 11;

// The line as the compatibility reader hands it over: its CR kept, the LF
// of CR LF not, so every count and position rule reads as it always has.
std::size_t lineCount(const unsigned char* frame, std::size_t count) {
  const bool endsInCrLf = count >= 2 && frame[count - 1] == '\n' && frame[count - 2] == '\r';
  return endsInCrLf ? count - 1 : count;
}

// width bytes at position of the line's text (up to its first NUL); a
// field that would start past the text's end fails.
bool cut(const unsigned char* line, std::size_t count, const weight_line::Field& field,
         std::optional<std::string>& out) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(line), count);
  if (field.position > length) return false;
  const std::size_t taken = std::min(field.width, length - field.position);
  out.emplace(reinterpret_cast<const char*>(line) + field.position, taken);
  return true;
}

void keepCut(const Measurement& cutNow, Measurement& fields) {
  if (cutNow.tare) fields.tare = cutNow.tare;
  if (cutNow.net) fields.net = cutNow.net;
  if (cutNow.unit) fields.unit = cutNow.unit;
  if (cutNow.status) fields.status = cutNow.status;
}

// Positions past the line's end read as NUL, which leaves those fields empty.
SettingsRecord settingsOf(const unsigned char* line, std::size_t count) {
  SettingsRecord record;
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsLayout[i];
    for (std::size_t k = 0; k < field.width && field.position + k < count; ++k)
      record.fields[i][k] = static_cast<char>(line[field.position + k]);
  }
  return record;
}

char statusAt(const std::string& status, std::size_t position) {
  return position < status.size() ? status[position] : '\0';
}

bool hasWidth(const std::optional<std::string>& text, const weight_line::Field& field) {
  return text && text->size() == field.width;
}

// A status cut short reads as NUL past its end: even an empty one is there,
// and says no 'G'.
void setFlags(const std::string& status, bool present, ReadingValues& values) {
  const char range = statusAt(status, weight_line::kStateFlag);
  values.zero = statusAt(status, weight_line::kZeroFlag) == 'Z';
  values.tared = present && statusAt(status, weight_line::kTareFlag) != 'G';
  values.stableFlag = range == 'S';
  values.underRange = range == 'U';
  values.overRange = range == 'O';
}

CommandBytes fixed(std::string_view bytes) {
  CommandBytes result;
  result.status = CommandBytes::Status::Ok;
  result.bytes = bytes;
  return result;
}

// The compatibility functions cut a long value to 9 characters, which sends
// a different number; a session refuses it instead.
CommandBytes withValue(std::string_view head, double value, int decimals) {
  CommandBytes result;
  const std::string text = text::commandValueText(value, decimals);
  if (text.size() > kValueTextMax) {
    result.status = CommandBytes::Status::ValueTooLong;
    return result;
  }
  result.status = CommandBytes::Status::Ok;
  result.bytes = valueCommand(head, text);
  result.valueSent = parseValue(text);
  return result;
}

void tareOf(const std::string& field, ReadingValues& values, TareMemo* memo) {
  if (memo && memo->decimals == values.decimals && memo->field == field) {
    values.tare = memo->value;
    std::memcpy(values.tareText, memo->text, sizeof values.tareText);
    return;
  }
  values.tare = parseValue(field);
  formatValueTextInto(values.tare, values.decimals, values.tareText, sizeof values.tareText);
  if (!memo) return;
  memo->field = field;
  memo->decimals = values.decimals;
  memo->value = values.tare;
  std::memcpy(memo->text, values.tareText, sizeof memo->text);
}

}  // namespace

ReadingValues readingValuesOf(const Measurement& measurement, TareMemo* memo) {
  ReadingValues values;
  const std::string status = measurement.status.value_or(std::string());
  values.hasStatus = measurement.status.has_value();
  copyText(values.status, status);
  setFlags(status, values.hasStatus, values);
  if (hasWidth(measurement.net, weight_line::kNet)) {
    values.decimals = countDecimals(*measurement.net);
    if (values.underRange || values.overRange) {
      copyText(values.netText, values.underRange ? "--UL--" : "--OL--");
    } else {
      values.net = parseValue(*measurement.net);
      formatValueTextInto(values.net, values.decimals, values.netText, sizeof values.netText);
    }
  }
  if (hasWidth(measurement.tare, weight_line::kTare)) tareOf(*measurement.tare, values, memo);
  if (hasWidth(measurement.unit, weight_line::kUnit)) copyText(values.unit, *measurement.unit);
  return values;
}

// The first bytes differ, so at most one kind matches.
DecodedFrame PondrixFormat::decode(const unsigned char* frame, std::size_t count) {
  const std::size_t length = lineCount(frame, count);
  logged_ = Logged::Nothing;
  if (length == weight_line::kCount && frame[0] == '=' && frame[1] == '+') return weight(frame, length);
  DecodedFrame decoded;
  if (length > 0 && frame[0] == 'L') {
    decoded.kind = DecodedFrame::Kind::Settings;
    decoded.settings = settingsOf(frame, length);
  } else if (length > 0 && frame[0] == 'C') {
    return identification(frame, length);
  }
  return decoded;
}

// A line that ends early (a NUL inside it) still replaces the fields cut
// before the one that failed, as hosts have always seen it; the rest keep
// the previous line's values. Such a line is not a weight.
DecodedFrame PondrixFormat::weight(const unsigned char* line, std::size_t count) {
  DecodedFrame decoded;
  if (repeatable_ && count == sizeof repeatedLine_ && std::memcmp(line, repeatedLine_, count) == 0) {
    logged_ = Logged::Weight;
    decoded.kind = DecodedFrame::Kind::Weight;
    decoded.weight = repeatedValues_;
    return decoded;
  }
  repeatable_ = false;
  Measurement cutNow;
  const bool whole = cut(line, count, weight_line::kTare, cutNow.tare) &&
                     cut(line, count, weight_line::kNet, cutNow.net) &&
                     cut(line, count, weight_line::kStatus, cutNow.status) &&
                     cut(line, count, weight_line::kUnit, cutNow.unit);
  keepCut(cutNow, fields_);
  if (!whole) {
    logged_ = Logged::ParseError;
    return decoded;
  }
  lastCut_ = std::move(cutNow);
  logged_ = Logged::Weight;
  decoded.kind = DecodedFrame::Kind::Weight;
  decoded.weight = readingValuesOf(fields_, &tare_);
  if (count == sizeof repeatedLine_) {
    std::memcpy(repeatedLine_, line, count);
    repeatedValues_ = decoded.weight;
    repeatable_ = true;
  }
  return decoded;
}

DecodedFrame PondrixFormat::identification(const unsigned char* line, std::size_t count) {
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Identification;
  if (count >= kMinCodeLineCount) {
    code_.assign(reinterpret_cast<const char*>(line) + kCodePos, kCodeWidth);
    decoded.identification = code_;
  }
  logged_ = Logged::Code;
  return decoded;
}

std::string PondrixFormat::logLine() const {
  switch (logged_) {
    case Logged::Weight:
      return std::string(msg::kParsedNet) + *lastCut_.net + msg::kParsedTare + *lastCut_.tare +
             msg::kParsedUnit + *lastCut_.unit;
    case Logged::ParseError: return msg::kParseError;
    // The code is logged as text: a NUL among its raw bytes ends it there.
    case Logged::Code: return std::string(msg::kInternalCode) + code_.c_str();
    case Logged::Nothing: break;
  }
  return {};
}

CommandBytes PondrixFormat::command(ScaleCommand which, double value, const ReadingValues& now,
                                    const SettingsRecord& settings) const {
  switch (which) {
    case ScaleCommand::Zero: return fixed(command::kZero);
    case ScaleCommand::ForceZero: return fixed(command::kForceZero);
    case ScaleCommand::Tare: return fixed(command::kTare);
    case ScaleCommand::ClearTare: return withValue(command::kPresetTareHead, 0.0, now.decimals);
    case ScaleCommand::PresetTare: return withValue(command::kPresetTareHead, value, now.decimals);
    case ScaleCommand::ZeroPoint: return fixed(command::kZeroPoint);
    case ScaleCommand::Calibrate: return withValue(command::kCalibrationHead, value, now.decimals);
    case ScaleCommand::Identify: return fixed(command::kIdentify);
    case ScaleCommand::RequestSettings: return fixed(command::kRequestSettings);
    case ScaleCommand::SendSettings: return fixed(settingsCommand(settings));
  }
  return {};
}

std::unique_ptr<ScaleProtocol> makePondrixFormat() { return std::make_unique<PondrixFormat>(); }

}  // namespace pondrix
