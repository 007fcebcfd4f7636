#include "protocol/families/pos8217.h"

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace pos8217_format {
namespace {

using family::FrameNumber;

constexpr char kStatusMarker = '?';
constexpr unsigned kMotion = 0x01;
constexpr unsigned kOverCapacity = 0x02;
constexpr unsigned kUnderZero = 0x04;
constexpr unsigned kCentreOfZero = 0x10;
// Bit 6 is always set; bit 5 is read as "always 1" by some manuals and as
// "net" by some drivers [?], so it is given no meaning here.
constexpr unsigned kAlwaysSet = 0x40;

// Some scales answer a repeated W with a flag-less status ('@') until the
// weight changes; that still carries no weight, so none is given.
DecodedFrame decodeStatus(char status) {
  const auto bits = static_cast<unsigned char>(status);
  if ((bits & kAlwaysSet) == 0 || bits > 0x7e) return family::otherFrame();
  ReadingValues values;
  family::setStatus(values, std::string_view(&status, 1));
  values.stableFlag = (bits & kMotion) == 0;
  values.overRange = (bits & kOverCapacity) != 0;
  values.belowZero = (bits & kUnderZero) != 0;
  values.zero = (bits & kCentreOfZero) != 0;
  return family::weightFrame(values);
}

// The scale sends a weight only when it is valid and still; it carries no
// unit (the scale's configuration has it) and never a sign.
DecodedFrame decodeWeight(std::string_view body) {
  ReadingValues values;
  values.stableFlag = true;
  if (const std::optional<FrameNumber> ounces = family::poundsOunces(body)) {
    family::setUnit(values, "oz");
    return family::setNet(values, *ounces) ? family::weightFrame(values) : family::otherFrame();
  }
  // [?] Some drivers accept an 'N' after the number; read as a net weight.
  if (!body.empty() && body.back() == 'N') {
    values.tared = true;
    body.remove_suffix(1);
  }
  const std::string_view digits = family::trimBlanks(body);
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return family::otherFrame();
  const std::optional<FrameNumber> weight = family::decimalNumber(digits);
  if (!weight || !family::setNet(values, *weight)) return family::otherFrame();
  return family::weightFrame(values);
}

class Pos8217Protocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\r", {}}; }
  // Frames carry neither the tare nor whether one is in effect.
  TareContents tareContents() const override { return {false, false}; }
  std::string_view pollRequest() const override { return "W"; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::optional<std::string_view> body = family::frameBody(frame, count, "\x02", "\r");
    if (!body || !family::isPrintable(*body)) return family::otherFrame();
    if (body->size() == 2 && (*body)[0] == kStatusMarker) return decodeStatus((*body)[1]);
    return decodeWeight(*body);
  }

  CommandBytes command(ScaleCommand which, double, const ReadingValues&,
                       const SettingsRecord&) const override {
    switch (which) {
      case ScaleCommand::Zero: return family::commandBytes("Z");
      case ScaleCommand::Tare: return family::commandBytes("T");
      case ScaleCommand::ClearTare: return family::commandBytes("C");
      default: return family::unsupported();
    }
  }
};

}  // namespace
}  // namespace pos8217_format

std::unique_ptr<ScaleProtocol> makePos8217Protocol() {
  return std::make_unique<pos8217_format::Pos8217Protocol>();
}

ProtocolFacts pos8217Facts() {
  ProtocolFacts facts;
  facts.name = "8217";
  facts.title = "8217 weight-only POS protocol";
  facts.framing = Framing{7, 'E', 1};
  facts.baudRate = 9600;
  // [?] Drivers poll every 200 to 500 ms; the slower end suits every model.
  facts.pollInterval = std::chrono::milliseconds{500};
  facts.make = makePos8217Protocol;
  return facts;
}

}  // namespace pondrix
