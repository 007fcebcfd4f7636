#include "protocol/families/ad.h"

#include <array>
#include <string>

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace ad_format {
namespace {

using family::FrameNumber;

constexpr char kAck = '\x06';
constexpr std::size_t kHeaderWidth = 2;
constexpr std::size_t kDataPos = 3;
constexpr std::size_t kComparatorWidth = 3;  // "OK," after the header
constexpr std::size_t kDataWidth = 9;
constexpr std::size_t kUnitWidth = 3;
// GX/FX-type balances show out of range as "+9999999E+19".
constexpr std::size_t kOutOfRangeDataMax = 12;
constexpr std::size_t kPresetWidth = 7;

bool isHeader(std::string_view h) { return h == "ST" || h == "QT" || h == "US" || h == "OL"; }
bool isComparator(std::string_view c) { return c == "LO," || c == "OK," || c == "HI," || c == "--,"; }

// Checks characters only, not number syntax. The later '+' and 'E' are allowed so that
// "+9999999E+19" passes; a '-' is accepted only in first place.
bool isData(std::string_view data) {
  return !data.empty() && (data[0] == '+' || data[0] == '-') &&
         data.find_first_not_of("0123456789.E+", 1) == std::string_view::npos;
}

// For "ST,+00123.45  g" the data starts at 3 and the 15 characters leave exactly 9 for it, with "
// g" as the unit. In "ST,OK,+00123.45  g" the comparator moves the start to 6.
DecodedFrame decodeWeight(std::string_view body) {
  const std::string_view header = body.substr(0, kHeaderWidth);
  std::size_t dataPos = kDataPos;
  if (isComparator(body.substr(kDataPos, kComparatorWidth))) dataPos += kComparatorWidth;
  if (body.size() < dataPos + kDataWidth + kUnitWidth) return family::otherFrame();
  const std::string_view data = body.substr(dataPos, body.size() - dataPos - kUnitWidth);
  const bool outOfRange = header == "OL";
  // The length check above leaves at least 9 characters of data, so an in-range line must have
  // exactly 9, while an OL line may have up to 12.
  if (!isData(data) || data.size() > (outOfRange ? kOutOfRangeDataMax : kDataWidth))
    return family::otherFrame();
  ReadingValues values;
  // Stops before the comma that precedes the data, giving "ST" or "ST,OK".
  family::setStatus(values, body.substr(0, dataPos - 1));
  const std::string_view unit = body.substr(body.size() - kUnitWidth);
  // setUnit accepts a blank field as an empty unit, so blanks have to be refused here.
  if (family::trimBlanks(unit).empty() || !family::setUnit(values, unit)) return family::otherFrame();
  values.stableFlag = header == "ST" || header == "QT";
  // [?] An out-of-range line is read as under range when its sign is '-'.
  values.overRange = outOfRange && data[0] == '+';
  values.underRange = outOfRange && data[0] == '-';
  // Returns before the number is parsed: decimalNumber takes no exponent and would turn a valid
  // out-of-range line into otherFrame.
  if (outOfRange) {
    family::copyText(values.netText, values.underRange ? family::kUnderRangeText : family::kOverRangeText);
    return family::weightFrame(values);
  }
  const std::optional<FrameNumber> number = family::decimalNumber(data);
  if (!number || !family::setNet(values, *number)) return family::otherFrame();
  return family::weightFrame(values);
}

DecodedFrame decodeError(std::string_view code) {
  struct Known {
    std::string_view code;
    std::string_view reason;
  };
  static constexpr std::array<Known, 5> kKnown = {{
      {"E00", "The scale reports a communication error; check the baud rate and framing."},
      {"E01", "The scale does not know this command; check its command and AK settings."},
      {"E02", "The scale is not ready; try again when it is stable."},
      {"E06", "The scale could not read the command's value; check the value and unit."},
      {"E07", "The value is outside the range the scale allows; use a value within its capacity."},
  }};
  for (const Known& known : kKnown) {
    if (code == known.code) return family::refused(std::nullopt, known.reason);
  }
  // Codes missing from the table are still refusals if they are 'E' and two digits: "E05" gets the
  // general text, "E5" is no error line.
  if (code.size() != 3 || code[0] != 'E' || !family::isDigits(code.substr(1))) return family::otherFrame();
  return family::refused(std::nullopt, "The scale refused the command with error " + std::string(code) +
                                           "; see its manual for the code.");
}

// ?SN and ?ID answer "SN,<text>" and "ID,<text>".
DecodedFrame decodeIdentification(std::string_view body) {
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Identification;
  decoded.identification = std::string(family::trimBlanks(body.substr(kDataPos)));
  return decoded;
}

DecodedFrame decodeLine(std::string_view body) {
  // More than three characters are required, so "ST," is rejected and the decoders below can take
  // the text from kDataPos without checking that it exists.
  if (body.size() <= kDataPos || body[kHeaderWidth] != ',' || !family::isPrintable(body))
    return family::otherFrame();
  const std::string_view header = body.substr(0, kHeaderWidth);
  if (isHeader(header)) return decodeWeight(body);
  if (header == "EC") return decodeError(body.substr(kDataPos));
  if (header == "SN" || header == "ID") return decodeIdentification(body);
  return family::otherFrame();
}

class AdProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\r\n", "\x06"}; }
  // The standard format carries the net weight alone.
  TareContents tareContents() const override { return {false, false}; }
  std::string_view pollRequest() const override { return "Q\r\n"; }
  bool acknowledgesCommands() const override { return true; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    // The ACK has no CR LF after it, so it must be tested before frameBody, which would reject a
    // single byte.
    if (count == 1 && frame[0] == kAck) return family::acknowledged(std::nullopt);
    const std::optional<std::string_view> body = family::frameBody(frame, count, "", "\r\n");
    return body ? decodeLine(*body) : family::otherFrame();
  }

  // Z, not R, re-zeroes: R answers ACK twice, and the second would pass for
  // the next command's.
  CommandBytes command(ScaleCommand which, double value, const ReadingValues& now,
                       const SettingsRecord&) const override {
    switch (which) {
      case ScaleCommand::Zero: return family::commandBytes("Z\r\n");
      case ScaleCommand::Tare: return family::commandBytes("T\r\n");
      case ScaleCommand::PresetTare: return presetTare(value, now);
      // [?] There is no clear-tare command; a preset tare of 0 clears it.
      case ScaleCommand::ClearTare: return presetTare(0.0, now);
      case ScaleCommand::Identify: return family::commandBytes("?SN\r\n");
      default: return family::unsupported();
    }
  }

 private:
  // [?] "PT:00012.3 g": the data zero-padded to 7 characters, a blank, the unit.
  static CommandBytes presetTare(double value, const ReadingValues& now) {
    // The command has to name a unit, so no preset or cleared tare can be built while the
    // reading's unit is empty.
    if (now.unit[0] == '\0') return family::withStatus(CommandBytes::Status::UnitUnknown);
    const std::optional<std::string> text = family::commandValue(value, now.decimals, kPresetWidth, '0');
    // commandValue also returns nothing for a value that is not finite, so infinity and NaN are
    // reported with this status too.
    if (!text) return family::withStatus(CommandBytes::Status::ValueTooLong);
    return family::valueCommand("PT:" + *text + " " + now.unit + "\r\n", *text);
  }
};

}  // namespace
}  // namespace ad_format

std::unique_ptr<ScaleProtocol> makeAdProtocol() { return std::make_unique<ad_format::AdProtocol>(); }

ProtocolFacts adFacts() {
  ProtocolFacts facts;
  facts.name = "ad";
  facts.title = "A&D standard format";
  // [?] Not confirmed; the models offer 7-bit even and 8-bit none, at 2400
  // to 9600 baud. The lowest rate and 7E1 are where they are found first.
  facts.framing = Framing{7, 'E', 1};
  facts.baudRate = 2400;
  // The display, and so a stream, updates about 10 times a second.
  facts.pollInterval = std::chrono::milliseconds{100};
  facts.make = makeAdProtocol;
  return facts;
}

}  // namespace pondrix
