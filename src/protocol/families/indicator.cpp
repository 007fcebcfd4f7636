#include "protocol/families/indicator.h"

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace indicator_format {
namespace {

using family::FrameNumber;

// "ST,GS," then the value and unit; an RS-485 address may come first.
constexpr std::size_t kAddressWidth = 2;
constexpr std::size_t kStatusWidth = 5;  // "ST,GS"
constexpr std::size_t kModePos = 3;
constexpr std::size_t kValuePos = 6;

bool isState(std::string_view s) { return s == "ST" || s == "US" || s == "OL" || s == "UL"; }
bool isMode(std::string_view m) { return m == "GS" || m == "NT" || m == "TR" || m == "VL" || m == "RZ"; }

bool isHeader(std::string_view body) {
  return body.size() > kValuePos && isState(body.substr(0, 2)) && body[2] == ',' &&
         isMode(body.substr(kModePos, 2)) && body[kModePos + 2] == ',';
}

ReadingValues flagsOf(std::string_view header) {
  ReadingValues values;
  family::setStatus(values, header.substr(0, kStatusWidth));
  const std::string_view state = header.substr(0, 2);
  values.stableFlag = state == "ST";
  values.overRange = state == "OL";
  values.underRange = state == "UL";
  values.tared = header.substr(kModePos, 2) == "NT";
  return values;
}

// The value with its sign, or empty when the indicator left it blank
// (overload). Some vendors put a comma before the unit.
std::string_view valueOf(std::string_view field) {
  std::string_view value = family::trimBlanks(field);
  if (!value.empty() && value.back() == ',') value = family::trimBlanks(value.substr(0, value.size() - 1));
  if (value == "+" || value == "-") return {};
  return value;
}

DecodedFrame decodeLine(std::string_view body) {
  ReadingValues values = flagsOf(body);
  const family::NumberAndUnit field = family::splitUnit(body.substr(kValuePos));
  if (field.unit.empty() || !family::setUnit(values, field.unit)) return family::otherFrame();
  const std::string_view value = valueOf(field.number);
  const std::string_view mode = body.substr(kModePos, 2);
  // Microvolts and converter counts are no weight.
  if (value.empty() || mode == "VL" || mode == "RZ") return family::weightFrame(values);
  const std::optional<FrameNumber> number = family::decimalNumber(value);
  if (!number) return family::otherFrame();
  // A tare line (Kern's TR) carries the tare alone.
  const bool fits = mode == "TR" ? family::setTare(values, *number) : family::setNet(values, *number);
  return fits ? family::weightFrame(values) : family::otherFrame();
}

class IndicatorProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\r\n", {}}; }
  // GS or NT says whether a tare is in effect, not its value.
  TareContents tareContents() const override { return {true, false}; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    std::optional<std::string_view> body = family::frameBody(frame, count, "", "\r\n");
    if (!body || !family::isPrintable(*body)) return family::otherFrame();
    if (body->size() > kAddressWidth && family::isDigits(body->substr(0, kAddressWidth)))
      body->remove_prefix(kAddressWidth);
    return isHeader(*body) ? decodeLine(*body) : family::otherFrame();
  }

  // Vendors add their own commands (READ, ZERO, TARE...), none of them common.
  CommandBytes command(ScaleCommand, double, const ReadingValues&, const SettingsRecord&) const override {
    return family::unsupported();
  }
};

}  // namespace
}  // namespace indicator_format

std::unique_ptr<ScaleProtocol> makeIndicatorProtocol() {
  return std::make_unique<indicator_format::IndicatorProtocol>();
}

ProtocolFacts indicatorFacts() {
  ProtocolFacts facts;
  facts.name = "indicator";
  facts.title = "Continuous indicator output (ST,GS,...)";
  // [?] No default is documented; 9600 8N1 is where indicators are listened to first.
  facts.framing = Framing{8, 'N', 1};
  facts.baudRate = 9600;
  facts.pollInterval = std::chrono::milliseconds{0};
  facts.make = makeIndicatorProtocol;
  return facts;
}

}  // namespace pondrix
