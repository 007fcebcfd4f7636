/*
 * Turns one CR LF line from an MT-SICS balance into a DecodedFrame and builds the command text
 * sent to it. decode strips the line end, decodeAnswer splits the body at blanks, and the first
 * token picks the path: S leads to a weight, a command name to that command's answer, a lone token
 * to an error. A line that fails a path's checks becomes otherFrame instead of a half-filled
 * result. Tokens are views into the frame's body, so they are used only while it is being decoded.
 */
#include "protocol/families/mt_sics.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "protocol/families/frame_text.h"

namespace pondrix {
// The families' helpers share names (decodeWeight, flagsOf...); each
// family's own namespace keeps them apart where files are compiled together.
namespace mt_sics_format {
namespace {

using family::FrameNumber;

// Tokens of an answer are few; more is not an answer.
constexpr std::size_t kTokensMax = 4;

// Collects up to one token more than kTokensMax: a fifth token tells decodeAnswer that the line is
// too long, and the rest need not be split. Runs of blanks count as one separator, so "S S
// 100.00 g" gives four tokens.
std::vector<std::string_view> tokensOf(std::string_view body) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (tokens.size() <= kTokensMax) {
    at = body.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    // For the last token find returns npos, which min turns into the body's length.
    const std::size_t end = std::min(body.find(' ', at), body.size());
    tokens.push_back(body.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// "<value> <unit>" into net or tare; false when either is not one.
bool setValue(ReadingValues& values, std::string_view value, std::string_view unit, bool asTare) {
  // The unit is stored before the number is, so a false result can leave values partly filled;
  // callers must then drop them.
  const std::optional<FrameNumber> number = family::decimalNumber(value);
  if (!number || unit.empty() || !family::setUnit(values, unit)) return false;
  return asTare ? family::setTare(values, *number) : family::setNet(values, *number);
}

// Needs at least two tokens, which decodeAnswer ensures. "S S 100.00 g" gives a stable net of
// 100.00 g with two decimals; "S D 100.00 g" gives the same net, not stable.
DecodedFrame decodeWeight(const std::vector<std::string_view>& tokens) {
  ReadingValues values;
  const std::string_view status = tokens[1];
  family::setStatus(values, status);
  if ((status == "S" || status == "D") && tokens.size() == 4) {
    values.stableFlag = status == "S";
    if (!setValue(values, tokens[2], tokens[3], false)) return family::otherFrame();
    return family::weightFrame(values);
  }
  // Busy or timed out (I), a logical error (L), overload (+), underload (-):
  // no weight to give.
  if (tokens.size() != 2 || std::string_view("IL+-").find(status) == std::string_view::npos ||
      status.size() != 1)
    return family::otherFrame();
  values.overRange = status == "+";
  values.underRange = status == "-";
  return family::weightFrame(values);
}

struct CommandAnswer {
  std::string_view name;
  ScaleCommand command;
  std::string_view done;  // the status tokens that say it was done
};

// ZI may answer S or D on real units, and tares answer S, D or A [?].
constexpr std::array<CommandAnswer, 7> kCommandAnswers = {{
    {"Z", ScaleCommand::Zero, "A"},
    {"ZI", ScaleCommand::Zero, "ASD"},
    {"T", ScaleCommand::Tare, "SDA"},
    {"TI", ScaleCommand::Tare, "SDA"},
    {"TA", ScaleCommand::PresetTare, "A"},
    {"TAC", ScaleCommand::ClearTare, "A"},
    {"I4", ScaleCommand::Identify, ""},
}};

// An empty result means the status is no refusal; decodeCommandAnswer relies on that to go on to
// the done characters.
std::string_view refusalReason(std::string_view status) {
  if (status == "I")
    return "The scale is busy or the weight did not settle in time; try again when it is stable.";
  if (status == "L")
    return "The scale cannot do this now or refused its value; check the value and the scale's state.";
  if (status == "+")
    return "The weight or value is above the range the scale allows for this; unload it or use less.";
  if (status == "-")
    return "The weight or value is below the range the scale allows for this; check the pan is in place.";
  return {};
}

// Refusals are tested first and must stand alone after the name. "Z A" is a plain acknowledgement,
// while "T S 12.34 g" acknowledges Tare and stores 12.34 g as the tare. Three tokens, a value
// without its unit, are rejected.
DecodedFrame decodeCommandAnswer(const CommandAnswer& answer, const std::vector<std::string_view>& tokens) {
  const std::string_view status = tokens[1];
  const std::string_view reason = refusalReason(status);
  if (!reason.empty())
    return tokens.size() == 2 ? family::refused(answer.command, reason) : family::otherFrame();
  if (status.size() != 1 || answer.done.find(status[0]) == std::string_view::npos)
    return family::otherFrame();
  DecodedFrame decoded = family::acknowledged(answer.command);
  if (tokens.size() == 2) return decoded;
  // A tare's answer carries the tare now set.
  if (tokens.size() != 4 || !setValue(decoded.weight, tokens[2], tokens[3], true))
    return family::otherFrame();
  return decoded;
}

// I4 A "<serial>": real units quote it, some leave the quotes out.
DecodedFrame decodeIdentification(std::string_view body, std::string_view answered) {
  // answered must be a view into body, since the offset comes from subtracting their pointers. In
  // I4 A "B12" the A is at 3 with length 1, so the serial is taken from 4 onwards, inner blanks
  // included.
  const std::size_t after = static_cast<std::size_t>(answered.data() - body.data()) + answered.size();
  std::string_view serial = family::trimBlanks(body.substr(after));
  if (serial.size() >= 2 && serial.front() == '"' && serial.back() == '"')
    serial = serial.substr(1, serial.size() - 2);
  // A quote still present is unpaired or inside the serial. The size test above keeps a lone
  // quote, both first and last character, from being stripped as a pair.
  if (serial.find('"') != std::string_view::npos) return family::otherFrame();
  DecodedFrame decoded;
  decoded.kind = DecodedFrame::Kind::Identification;
  decoded.identification = std::string(serial);
  return decoded;
}

DecodedFrame decodeError(std::string_view body) {
  if (body == "ES")
    return family::refused(std::nullopt,
                           "The scale did not recognise the command; check that it speaks MT-SICS level 1.");
  if (body == "ET")
    return family::refused(std::nullopt,
                           "The scale received the command garbled; check the baud rate and framing.");
  if (body == "EL")
    return family::refused(std::nullopt,
                           "The scale cannot run the command now; take it out of standby or its menu.");
  return family::otherFrame();
}

DecodedFrame decodeAnswer(std::string_view body) {
  if (body.empty() || body[0] == ' ' || !family::isPrintable(body)) return family::otherFrame();
  const std::vector<std::string_view> tokens = tokensOf(body);
  // From here on tokens[1] exists; the empty and leading-blank checks above already ensure
  // tokens[0].
  if (tokens.size() == 1) return decodeError(tokens[0]);
  // Must come before the token limit, because a serial containing blanks can split into more than
  // four tokens. Other I4 statuses fall through to the table, where the empty done list leaves
  // only refusals.
  if (tokens[0] == "I4" && tokens[1] == "A") return decodeIdentification(body, tokens[1]);
  if (tokens.size() > kTokensMax) return family::otherFrame();
  if (tokens[0] == "S") return decodeWeight(tokens);
  for (const CommandAnswer& answer : kCommandAnswers) {
    if (tokens[0] == answer.name) return decodeCommandAnswer(answer, tokens);
  }
  return family::otherFrame();
}

class MtSicsProtocol : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{"\r\n", {}}; }
  // SI answers the net weight alone.
  TareContents tareContents() const override { return {false, false}; }
  std::string_view pollRequest() const override { return "SI\r\n"; }
  bool acknowledgesCommands() const override { return true; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::optional<std::string_view> body = family::frameBody(frame, count, "", "\r\n");
    return body ? decodeAnswer(*body) : family::otherFrame();
  }

  // The name each command starts with also has a row in kCommandAnswers, which ties the balance's
  // answer back to the ScaleCommand; a command added here needs a row there too.
  CommandBytes command(ScaleCommand which, double value, const ReadingValues& now,
                       const SettingsRecord&) const override {
    switch (which) {
      case ScaleCommand::Zero: return family::commandBytes("Z\r\n");
      case ScaleCommand::Tare: return family::commandBytes("T\r\n");
      case ScaleCommand::ClearTare: return family::commandBytes("TAC\r\n");
      case ScaleCommand::Identify: return family::commandBytes("I4\r\n");
      case ScaleCommand::PresetTare: return presetTare(value, now);
      default: return family::unsupported();
    }
  }

 private:
  // The balance takes the tare in a unit it names, so the reading's unit.
  static CommandBytes presetTare(double value, const ReadingValues& now) {
    if (now.unit[0] == '\0') return family::withStatus(CommandBytes::Status::UnitUnknown);
    // Width 0 means no padding, so the blank is unused. With two decimals and unit g, 12.5 becomes
    // "TA 12.50 g". A value that is not finite also yields no text and is reported as
    // ValueTooLong.
    const std::optional<std::string> text = family::commandValue(value, now.decimals, 0, ' ');
    if (!text) return family::withStatus(CommandBytes::Status::ValueTooLong);
    return family::valueCommand("TA " + *text + " " + now.unit + "\r\n", *text);
  }
};

}  // namespace
}  // namespace mt_sics_format

std::unique_ptr<ScaleProtocol> makeMtSicsProtocol() {
  return std::make_unique<mt_sics_format::MtSicsProtocol>();
}

ProtocolFacts mtSicsFacts() {
  ProtocolFacts facts;
  facts.name = "mt-sics";
  facts.title = "MT-SICS levels 0 and 1";
  facts.framing = Framing{8, 'N', 1};
  facts.baudRate = 9600;
  // SI answers at once; no faster than every 100 ms.
  facts.pollInterval = std::chrono::milliseconds{100};
  // Stores the factory, not an instance; each call creates a separate protocol object owned by the
  // caller.
  facts.make = makeMtSicsProtocol;
  return facts;
}

}  // namespace pondrix
