#include "protocol/families/nci.h"

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace nci_format {
namespace {

using family::FrameNumber;

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::size_t kStatusBytesMin = 2;
constexpr std::size_t kStatusBytesMax = 4;
// Every status byte has bits 4 and 5 set.
constexpr unsigned kStatusMark = 0x30;

// byte 1
constexpr unsigned kMotion = 0x01;
constexpr unsigned kAtZero = 0x02;
// byte 2
constexpr unsigned kUnderCapacity = 0x01;
constexpr unsigned kOverCapacity = 0x02;
// byte 3
constexpr unsigned kNet = 0x04;

unsigned bits(char c) { return static_cast<unsigned char>(c); }

// The status bytes, without the 'S' that ECR-style scales put first.
std::optional<std::string_view> statusBytes(std::string_view part) {
  if (!part.empty() && part[0] == 'S') part.remove_prefix(1);
  if (part.size() < kStatusBytesMin || part.size() > kStatusBytesMax || !family::isPrintable(part))
    return std::nullopt;
  for (const char c : part) {
    if ((bits(c) & kStatusMark) != kStatusMark) return std::nullopt;
  }
  return part;
}

ReadingValues flagsOf(std::string_view status) {
  ReadingValues values;
  family::setStatus(values, status);
  values.stableFlag = (bits(status[0]) & kMotion) == 0;
  values.zero = (bits(status[0]) & kAtZero) != 0;
  values.underRange = (bits(status[1]) & kUnderCapacity) != 0;
  values.overRange = (bits(status[1]) & kOverCapacity) != 0;
  values.tared = status.size() > 2 && (bits(status[2]) & kNet) != 0;
  return values;
}

// Brecknell scales fill the weight with '^' (over), '_' (under) or '-'
// (zero error) instead of leaving it out.
bool isFill(std::string_view number) {
  return !number.empty() && number.find_first_not_of(number[0]) == std::string_view::npos &&
         std::string_view("^_-").find(number[0]) != std::string_view::npos;
}

DecodedFrame withWeight(ReadingValues values, std::string_view line) {
  if (!family::isPrintable(line)) return family::otherFrame();
  if (const std::optional<FrameNumber> ounces = family::poundsOunces(line)) {
    family::setUnit(values, "oz");
    return family::setNet(values, *ounces) ? family::weightFrame(values) : family::otherFrame();
  }
  const family::NumberAndUnit field = family::splitUnit(line);
  const std::string_view number = family::trimBlanks(field.number);
  if (!family::setUnit(values, field.unit)) return family::otherFrame();
  if (isFill(number)) return family::weightFrame(values);
  const std::optional<FrameNumber> weight = family::decimalNumber(number);
  if (!weight || !family::setNet(values, *weight)) return family::otherFrame();
  return family::weightFrame(values);
}

DecodedFrame decodeAnswer(std::string_view body) {
  const std::size_t lineEnd = body.find(kLineBreak);
  const bool hasWeight = lineEnd != std::string_view::npos;
  const std::optional<std::string_view> status =
      statusBytes(hasWeight ? body.substr(lineEnd + kLineBreak.size()) : body);
  if (!status) return family::otherFrame();
  ReadingValues values = flagsOf(*status);
  if (hasWeight) return withWeight(values, body.substr(0, lineEnd));
  // A negative weight is answered with the status alone [?: the under
  // capacity bit is the one that says so].
  values.belowZero = values.underRange;
  return family::weightFrame(values);
}

class NciProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\x03", {}}; }
  // The status bytes say net or gross; no frame carries the tare.
  TareContents tareContents() const override { return {true, false}; }
  std::string_view pollRequest() const override { return "W\r"; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::optional<std::string_view> body = family::frameBody(frame, count, "\n", "\r\x03");
    if (!body) return family::otherFrame();
    if (*body == "?")
      return family::refused(std::nullopt, "The scale does not know this command; check its NCI mode.");
    return decodeAnswer(*body);
  }

  // Zero is answered with the status whether it worked or not; tare is on
  // some models only, which answer others with "?".
  CommandBytes command(ScaleCommand which, double, const ReadingValues&,
                       const SettingsRecord&) const override {
    switch (which) {
      case ScaleCommand::Zero: return family::commandBytes("Z\r");
      case ScaleCommand::Tare: return family::commandBytes("T\r");
      default: return family::unsupported();
    }
  }
};

}  // namespace
}  // namespace nci_format

std::unique_ptr<ScaleProtocol> makeNciProtocol() { return std::make_unique<nci_format::NciProtocol>(); }

ProtocolFacts nciFacts() {
  ProtocolFacts facts;
  facts.name = "nci";
  facts.title = "NCI general serial protocol";
  // [?] No one default is documented; the ECR settings of the Brecknell and
  // Rice Lake manuals are 7 data bits, even parity.
  facts.framing = Framing{7, 'E', 1};
  facts.baudRate = 9600;
  // Replies come within 300 ms: one poll per reply time.
  facts.pollInterval = std::chrono::milliseconds{300};
  facts.make = makeNciProtocol;
  return facts;
}

}  // namespace pondrix
