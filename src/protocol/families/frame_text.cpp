/*
 * Turns the text of scale frames into numbers, units and decoded results, and values back into
 * command text. Decoding goes from frameBody through decimalNumber or poundsOunces to the setters,
 * which fill a ReadingValues for weightFrame to wrap. Range flags must be set before setNet, which
 * reads them. For commands, commandValue makes the padded text and valueCommand stores the number
 * it carries. Returned string views point into the caller's bytes and last no longer than those
 * do.
 */
#include "protocol/families/frame_text.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "protocol/number_text.h"
#include "protocol/value_text.h"

namespace pondrix::family {
namespace {

// One character of the array is kept for the terminator.
constexpr std::size_t kUnitMax = sizeof(ReadingValues{}.unit) - 1;

// Units hosts compare by name, in the spelling they expect.
constexpr std::array<std::string_view, 8> kCommonUnits = {"kg", "g", "mg", "lb", "oz", "ct", "ozt", "dwt"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isUnitCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == '/';
}

bool fitsValueText(double value, int decimals) {
  return text::fixedText(value, decimals).size() <= kValueTextMax;
}

// Digits with at most one point and at least one digit.
std::optional<FrameNumber> unsignedNumber(std::string_view digits) {
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  // isDigits accepts an empty text, so digits are counted separately: ".5" and "5." pass this
  // test, "." does not, and "1.2.3" fails because its second point lands in the fraction.
  if (!isDigits(whole) || !isDigits(fraction) || whole.size() + fraction.size() == 0) return std::nullopt;
  const std::optional<double> value = text::wholeNumber(digits);
  if (!value) return std::nullopt;
  return FrameNumber{*value, static_cast<int>(fraction.size())};
}

}  // namespace

std::optional<std::string_view> frameBody(const unsigned char* frame, std::size_t count,
                                          std::string_view start, std::string_view end) {
  // Checking the length first keeps start and end from overlapping and the size subtractions below
  // from wrapping.
  if (frame == nullptr || count < start.size() + end.size()) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(frame), count);
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  if (bytes.substr(0, start.size()) != start || bytes.substr(count - end.size()) != end) return std::nullopt;
  return bytes.substr(start.size(), count - start.size() - end.size());
}

bool isPrintable(std::string_view text) {
  for (const char c : text) {
    // A byte above 0x7f is negative where char is signed and fails the first test; where char is
    // unsigned it fails the second.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// An empty text counts as digits; callers that need at least one check for that themselves.
bool isDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Walks back from the end over unit characters: "12.5 kg" splits into "12.5 " and "kg", and a
// field of letters alone has an empty number.
NumberAndUnit splitUnit(std::string_view field) {
  const std::string_view trimmed = trimBlanks(field);
  std::size_t at = trimmed.size();
  while (at > 0 && isUnitCharacter(trimmed[at - 1])) --at;
  return NumberAndUnit{trimmed.substr(0, at), trimmed.substr(at)};
}

std::optional<FrameNumber> decimalNumber(std::string_view text) {
  std::string_view rest = trimBlanks(text);
  const bool negative = !rest.empty() && rest[0] == '-';
  // Only one sign is removed, so "-  12.50" gives -12.5 with 2 decimals, while "+-5" fails in
  // unsignedNumber.
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest = trimBlanks(rest.substr(1));
  std::optional<FrameNumber> number = unsignedNumber(rest);
  if (number && negative) number->value = -number->value;
  return number;
}

std::optional<FrameNumber> poundsOunces(std::string_view text) {
  const std::string_view field = trimBlanks(text);
  const std::size_t lb = field.find("lb");
  // The 4 covers "lb" and "oz" together, which keeps the length of the ounces text below from
  // going negative.
  if (lb == std::string_view::npos || field.size() < lb + 4 || field.substr(field.size() - 2) != "oz")
    return std::nullopt;
  const std::string_view pounds = trimBlanks(field.substr(0, lb));
  const std::string_view ounces = trimBlanks(field.substr(lb + 2, field.size() - lb - 4));
  if (pounds.empty() || !isDigits(pounds) || ounces.empty() || ounces[0] == '-' || ounces[0] == '+')
    return std::nullopt;
  const std::optional<FrameNumber> wholePounds = unsignedNumber(pounds);
  std::optional<FrameNumber> number = unsignedNumber(ounces);
  if (!wholePounds || !number) return std::nullopt;
  // "1lb 02.3oz" becomes 2.3 + 1 * 16 = 18.3 with the ounces' 1 decimal.
  number->value += wholePounds->value * 16.0;
  return number;
}

bool setNet(ReadingValues& values, const FrameNumber& number) {
  // Tested before anything is written, so a refused number leaves values as it was.
  if (!fitsValueText(number.value, number.decimals)) return false;
  // Set for out-of-range readings as well; if both range flags are set, the under-range marker
  // wins.
  values.decimals = number.decimals;
  if (values.underRange || values.overRange) {
    values.net = 0.0;
    copyText(values.netText, values.underRange ? kUnderRangeText : kOverRangeText);
    return true;
  }
  values.net = number.value;
  formatValueTextInto(number.value, number.decimals, values.netText, sizeof values.netText);
  return true;
}

// Leaves values.decimals alone: that field follows the net, even if the tare has another number of
// decimals.
bool setTare(ReadingValues& values, const FrameNumber& number) {
  if (!fitsValueText(number.value, number.decimals)) return false;
  values.tare = number.value;
  formatValueTextInto(number.value, number.decimals, values.tareText, sizeof values.tareText);
  return true;
}

bool setUnit(ReadingValues& values, std::string_view text) {
  const std::string_view unit = trimBlanks(text);
  if (unit.size() > kUnitMax) return false;
  for (const char c : unit) {
    if (!isUnitCharacter(c)) return false;
  }
  copyText(values.unit, unit);
  for (const std::string_view common : kCommonUnits) {
    // Replaces the text as sent, so "KG" ends up as "kg". Lengths must match too, which keeps
    // "ozt" from being taken for "oz".
    if (sameLetters(unit, common)) copyText(values.unit, common);
  }
  return true;
}

void setStatus(ReadingValues& values, std::string_view text) {
  copyText(values.status, text);
  values.hasStatus = true;
}

DecodedFrame otherFrame() { return DecodedFrame{}; }

DecodedFrame weightFrame(const ReadingValues& values) {
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Weight;
  decoded.weight = values;
  return decoded;
}

// answers stays empty when the frame does not say which command it replies to, as with a bare ACK.
DecodedFrame acknowledged(std::optional<ScaleCommand> answers) {
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Acknowledged;
  decoded.answers = answers;
  return decoded;
}

DecodedFrame refused(std::optional<ScaleCommand> answers, std::string_view reason) {
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Refused;
  decoded.answers = answers;
  decoded.reason = std::string(reason);
  return decoded;
}

std::optional<std::string> commandValue(double value, int decimals, std::size_t width, char pad) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string digits = text::commandValueText(value, decimals < 0 ? 0 : decimals);
  const std::size_t most = width == 0 ? kValueTextMax : width;
  // A text that is too long is refused, not cut, because dropping digits would send another value.
  // Width 0 means no padding, with kValueTextMax as the limit.
  if (digits.size() > most) return std::nullopt;
  const std::size_t fill = width > digits.size() ? width - digits.size() : 0;
  // Zeros go after a minus sign, blanks before it: "-12.3" at width 7 becomes "-0012.3" or "
  // -12.3".
  const std::size_t at = pad == '0' && !digits.empty() && digits[0] == '-' ? 1 : 0;
  digits.insert(at, fill, pad);
  return digits;
}

// Relies on the initial status of CommandBytes meaning unsupported; changing that default changes
// this result.
CommandBytes unsupported() { return CommandBytes{}; }

CommandBytes commandBytes(std::string_view bytes) {
  CommandBytes command;
  command.status = CommandBytes::Status::Ok;
  command.bytes = std::string(bytes);
  return command;
}

CommandBytes valueCommand(std::string bytes, std::string_view valueText) {
  CommandBytes command;
  command.status = CommandBytes::Status::Ok;
  command.bytes = std::move(bytes);
  // Taken from the text and not from the requested value, so it reflects any rounding: 12.34 sent
  // as "12.3" is recorded as 12.3.
  command.valueSent = text::leadingNumber(valueText).value_or(0.0);
  return command;
}

CommandBytes withStatus(CommandBytes::Status status) {
  CommandBytes command;
  command.status = status;
  return command;
}

}  // namespace pondrix::family
