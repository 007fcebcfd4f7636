#include "protocol/families/sma.h"

#include <string>

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace sma_format {
namespace {

using family::FrameNumber;

// The weight frame's body: <s><r><n><m><f> weight(10) unit(3).
constexpr std::size_t kWeightBodySize = 18;
constexpr std::size_t kScaleStatus = 0;
constexpr std::size_t kRange = 1;
constexpr std::size_t kMode = 2;
constexpr std::size_t kMotion = 3;
constexpr std::size_t kStatusSize = 5;
constexpr std::size_t kWeightPos = 5;
constexpr std::size_t kWeightWidth = 10;
constexpr std::size_t kUnitPos = 15;
constexpr std::size_t kUnitWidth = 3;

// An "about" line: a 3-character name, ':', up to 25 characters.
constexpr std::size_t kNameWidth = 3;
constexpr std::size_t kAboutValueMax = 25;
// A scale that never says END still ends the listing.
constexpr int kAboutLinesMax = 16;

constexpr std::string_view kNextAboutLine = "\nB\r";
constexpr std::size_t kPresetWidth = 10;

bool isStatusCode(char c) { return std::string_view(" ZOUEIT").find(c) != std::string_view::npos; }
bool isModeCode(char c) { return std::string_view("GNTgn").find(c) != std::string_view::npos; }

bool isWeightLayout(std::string_view body) {
  return body.size() == kWeightBodySize && family::isPrintable(body) && isStatusCode(body[kScaleStatus]) &&
         body[kRange] >= '1' && body[kRange] <= '9' && isModeCode(body[kMode]) &&
         (body[kMotion] == ' ' || body[kMotion] == 'M');
}

// Dashes fill the weight when the scale has none to give (no stability in
// time, a zero, initial-zero or tare error).
bool isDashes(std::string_view weight) {
  const std::string_view filled = family::trimBlanks(weight);
  return !filled.empty() && filled.find_first_not_of('-') == std::string_view::npos;
}

ReadingValues flagsOf(std::string_view body) {
  ReadingValues values;
  family::setStatus(values, body.substr(0, kStatusSize));
  const char status = body[kScaleStatus];
  values.zero = status == 'Z';
  values.overRange = status == 'O';
  values.underRange = status == 'U';
  values.stableFlag = body[kMotion] == ' ';
  values.tared = body[kMode] == 'N' || body[kMode] == 'n' || body[kMode] == 'T';
  return values;
}

DecodedFrame decodeWeight(std::string_view body) {
  ReadingValues values = flagsOf(body);
  const std::string_view weight = body.substr(kWeightPos, kWeightWidth);
  if (!family::setUnit(values, body.substr(kUnitPos, kUnitWidth))) return family::otherFrame();
  // A zero, initial-zero or tare error overrides the weight, whatever fills it.
  const bool error = std::string_view("EIT").find(body[kScaleStatus]) != std::string_view::npos;
  if (error || isDashes(weight)) return family::weightFrame(values);
  const std::optional<FrameNumber> number = family::decimalNumber(weight);
  if (!number) return family::otherFrame();
  // The answer to M carries the tare in the weight field, and no net.
  const bool fits = body[kMode] == 'T' ? family::setTare(values, *number) : family::setNet(values, *number);
  return fits ? family::weightFrame(values) : family::otherFrame();
}

bool isAboutLine(std::string_view body) {
  if (body.size() <= kNameWidth || body[kNameWidth] != ':' || body.size() > kNameWidth + 1 + kAboutValueMax)
    return false;
  for (const char c : body.substr(0, kNameWidth)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ')) return false;
  }
  return family::isPrintable(body);
}

class SmaProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\r", {}}; }
  // Frames say gross or net; the tare's value only on request.
  TareContents tareContents() const override { return {true, false}; }
  std::string_view pollRequest() const override { return "\nW\r"; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::optional<std::string_view> body = family::frameBody(frame, count, "\n", "\r");
    if (!body) return family::otherFrame();
    if (isWeightLayout(*body)) return decodeWeight(*body);
    if (isAboutLine(*body)) return aboutLine(*body);
    if (*body == "?") return unknownCommand();
    if (*body == "!")
      return family::refused(std::nullopt,
                             "The scale received the command garbled; check the baud rate and framing.");
    return family::otherFrame();
  }

  CommandBytes command(ScaleCommand which, double value, const ReadingValues& now,
                       const SettingsRecord&) const override {
    switch (which) {
      case ScaleCommand::Zero: return family::commandBytes("\nZ\r");
      case ScaleCommand::Tare: return family::commandBytes("\nT\r");
      case ScaleCommand::ClearTare: return family::commandBytes("\nC\r");
      case ScaleCommand::Identify: return family::commandBytes("\nA\r");
      case ScaleCommand::PresetTare: return presetTare(value, now);
      default: return family::unsupported();
    }
  }

 private:
  // The weight goes in the frame's own 10 characters, right-justified, in
  // the unit the scale shows.
  static CommandBytes presetTare(double value, const ReadingValues& now) {
    const std::optional<std::string> text = family::commandValue(value, now.decimals, kPresetWidth, ' ');
    if (!text) return family::withStatus(CommandBytes::Status::ValueTooLong);
    return family::valueCommand("\nT" + *text + "\r", *text);
  }

  // "?" also answers B after END: a listing in progress ends with what it has.
  DecodedFrame unknownCommand() {
    if (aboutLines_ > 0) return finishAbout();
    return family::refused(std::nullopt, "The scale does not know this command; check its SMA level.");
  }

  // A listing starts with the "SMA:" line that answers A; a line of one
  // outside a listing is no answer of ours.
  DecodedFrame aboutLine(std::string_view body) {
    const std::string_view name = body.substr(0, kNameWidth);
    const std::string_view value = family::trimBlanks(body.substr(kNameWidth + 1));
    if (name == "SMA") {
      about_.clear();
      aboutLines_ = 0;
    } else if (aboutLines_ == 0) {
      return family::otherFrame();
    }
    if (name == "END") return finishAbout();
    if (name == "MFG" || name == "MOD" || name == "SN_") {
      if (!about_.empty()) about_ += "; ";
      about_.append(name).append(":").append(value);
    }
    if (++aboutLines_ >= kAboutLinesMax) return finishAbout();
    // A line before END is no reading and no answer yet: it asks for the next.
    DecodedFrame next;
    next.sendNext = std::string(kNextAboutLine);
    return next;
  }

  DecodedFrame finishAbout() {
    DecodedFrame decoded;
    decoded.kind = DecodedFrame::Kind::Identification;
    decoded.identification.swap(about_);
    about_.clear();
    aboutLines_ = 0;
    return decoded;
  }

  std::string about_;
  int aboutLines_ = 0;
};

}  // namespace
}  // namespace sma_format

std::unique_ptr<ScaleProtocol> makeSmaProtocol() { return std::make_unique<sma_format::SmaProtocol>(); }

ProtocolFacts smaFacts() {
  ProtocolFacts facts;
  facts.name = "sma";
  facts.title = "SMA SCP-0499 levels 1 and 2";
  // The transmitters that fix a framing use 8N1; indicators let it be set.
  facts.framing = Framing{8, 'N', 1};
  facts.baudRate = 9600;
  // A reply takes about 100 ms; polling no faster than 200 ms leaves it room.
  facts.pollInterval = std::chrono::milliseconds{200};
  facts.make = makeSmaProtocol;
  return facts;
}

}  // namespace pondrix
