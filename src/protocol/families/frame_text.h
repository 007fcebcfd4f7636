// What every family's decoder and command builder needs of a frame's text:
// its body between the family's start and end bytes, blanks trimmed,
// numbers as scales write them, units, and the value texts of commands.
// Pure functions: no state, no I/O, never throw.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/reading_values.h"
#include "protocol/scale_protocol.h"

namespace pondrix::family {

// Shown instead of a number the scale sent with an out-of-range flag, as the
// compatibility format shows it; the number itself is not a weight.
inline constexpr std::string_view kUnderRangeText = "--UL--";
inline constexpr std::string_view kOverRangeText = "--OL--";

// The bytes between start and end when the frame is exactly start, body, end:
// nothing before start, nothing after end, no NUL anywhere.
std::optional<std::string_view> frameBody(const unsigned char* frame, std::size_t count,
                                          std::string_view start, std::string_view end);

// Only printable ASCII (0x20..0x7e): no control byte, no parity bit, no UTF-8.
bool isPrintable(std::string_view text);
bool isDigits(std::string_view text);
bool isBlank(std::string_view text);
std::string_view trimBlanks(std::string_view text);

// A field as "<number><unit>": the trailing unit characters (letters, '%',
// '/') and what comes before them, blanks kept.
struct NumberAndUnit {
  std::string_view number;
  std::string_view unit;
};
NumberAndUnit splitUnit(std::string_view field);

// A number as a scale writes it: blanks, an optional sign, blanks again (some
// indicators pad between sign and digits), then digits with at most one
// point. No exponent, no trailing text.
struct FrameNumber {
  double value = 0.0;
  int decimals = 0;
};
std::optional<FrameNumber> decimalNumber(std::string_view text);

// A pounds-and-ounces field ("1lb 02.3oz") in ounces, which keeps the scale's
// own digits exactly: 1 lb is 16 oz.
std::optional<FrameNumber> poundsOunces(std::string_view text);

// The frame's number as the reading's net: its own decimals, and the marker
// instead of the number when values already says it is out of range. False
// when its text would not fit a value text uncut: a cut text is another
// weight, so such a frame is no reading.
bool setNet(ReadingValues& values, const FrameNumber& number);
// A tare the frame sent, with its own decimals; false as for setNet.
bool setTare(ReadingValues& values, const FrameNumber& number);
// The unit with blanks trimmed, the common ones in their usual spelling
// whatever case the scale used ("LB" reads "lb"). False when it is longer
// than a reading holds or is not unit text (letters, '%', '/').
bool setUnit(ReadingValues& values, std::string_view text);
// The status characters as sent, cut to what a reading holds.
void setStatus(ReadingValues& values, std::string_view text);

// Text into a fixed, zero-filled char array; cut to fit, always terminated.
template <std::size_t N>
void copyText(char (&target)[N], std::string_view text) {
  const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < N; ++i) target[i] = i < length ? text[i] : '\0';
}

// A frame of the family: kinds with nothing more to say.
DecodedFrame otherFrame();
DecodedFrame weightFrame(const ReadingValues& values);
DecodedFrame acknowledged(std::optional<ScaleCommand> answers);
DecodedFrame refused(std::optional<ScaleCommand> answers, std::string_view reason);

// A value as a command writes it: the reading's decimals, no "-0", padded on
// the left to width (0: as it is) with blanks or, for '0', zeros after the
// sign. nullopt when it is not finite or does not fit width (or a value text).
std::optional<std::string> commandValue(double value, int decimals, std::size_t width, char pad);

CommandBytes unsupported();
CommandBytes commandBytes(std::string_view bytes);
// bytes carrying valueText, with the value read back from that text.
CommandBytes valueCommand(std::string bytes, std::string_view valueText);
CommandBytes withStatus(CommandBytes::Status status);

}  // namespace pondrix::family
