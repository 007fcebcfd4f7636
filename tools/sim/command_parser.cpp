/*
 * Cuts the host's byte stream into commands, keeping unfinished bytes in pending_ until a later
 * feed completes them. Two kinds of framing are mixed: SETALL and CNT commands are measured by
 * their own layout, since they carry free bytes that may look like a line end, and everything else
 * is cut at CR LF. Bytes that fit neither come out as Unknown commands, in the order they arrived,
 * so a caller sees all that was consumed.
 */
#include "sim/command_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "sim/plain_number.h"

namespace pondrix::sim {
namespace {

// Incomplete keeps the bytes and waits for more; Malformed gives up on the layout and lets the
// text be cut at CR LF instead.
enum class Structured { Complete, Incomplete, Malformed };

struct FixedCommand {
  std::string_view body;
  CommandKind kind;
};

constexpr std::array<FixedCommand, 5> kFixed = {{
    {cmd::kZero, CommandKind::Zero},
    {cmd::kForceZero, CommandKind::ForceZero},
    {cmd::kTare, CommandKind::Tare},
    {cmd::kSettings, CommandKind::Settings},
    {cmd::kZeroPoint, CommandKind::ZeroPoint},
}};

// substr stops at the end of the text, so a text shorter than the head simply does not match.
bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

Command make(CommandKind kind, std::string_view bytes) {
  Command command;
  command.kind = kind;
  command.bytes = std::string(bytes);
  return command;
}

// "pTARE:" / "KCAL:" + number + "#".
std::optional<Command> valueCommand(std::string_view body, std::string_view frame) {
  for (const auto& [head, kind] : {std::pair{cmd::kPresetTare, CommandKind::PresetTare},
                                   std::pair{cmd::kCalibrate, CommandKind::Calibrate}}) {
    if (!startsWith(body, head) || body.size() <= head.size() || body.back() != cmd::kValueEnd[0]) continue;
    // The number lies between head and end mark: "pTARE:12.5#" has 11 characters, the head 6,
    // which leaves 11 - 6 - 1 = 4, "12.5".
    const std::string_view text = body.substr(head.size(), body.size() - head.size() - 1);
    const std::optional<double> value = parseNumber(text);
    // A leading space is refused here even where parseNumber gives a value.
    if (!value || text.front() == ' ') return std::nullopt;
    Command command = make(kind, frame);
    command.value = *value;
    return command;
  }
  return std::nullopt;
}

// body: a frame without its CR LF.
std::optional<Command> exactCommand(std::string_view body, std::string_view frame) {
  for (const FixedCommand& fixed : kFixed) {
    if (body == fixed.body) return make(fixed.kind, frame);
  }
  return valueCommand(body, frame);
}

// Where the next structured command starts, npos if none does.
std::size_t findStructured(std::string_view text) {
  // npos is the largest size_t, so min picks the head that was found, or the earlier of two.
  return std::min(text.find(cmd::kSetAll), text.find(cmd::kIdentify));
}

// "CNT:" two bytes CR LF.
Structured parseIdentify(std::string_view text, Command& command, std::size_t& length) {
  // Measured by length, not by searching for CR LF, because the two free bytes may hold one
  // themselves.
  if (text.size() < cmd::kIdentifyLength) return Structured::Incomplete;
  length = cmd::kIdentifyLength;
  if (text.substr(length - kLineEnd.size(), kLineEnd.size()) != kLineEnd) return Structured::Malformed;
  command = make(CommandKind::Identify, text.substr(0, length));
  return Structured::Complete;
}

// "SETALL:" then seventeen fields, each at most its slot's width and ended
// by '#', then the check byte and "#" CR LF.
Structured parseSetAll(std::string_view text, Command& command, std::size_t& length) {
  std::size_t at = cmd::kSetAll.size();
  for (std::size_t i = 0; i < settings::kFieldCount; ++i) {
    const std::size_t end = text.find(cmd::kFieldEnd, at);
    // The furthest place the '#' may stand. A slot of width 6 that starts at 7 has it anywhere
    // from 7 (empty field) to 13 (full).
    const std::size_t limit = at + settings::kLayout[i].width;
    // Without a '#' the field can still be good only while the byte at limit has not come: 13
    // bytes in that example may go on with '#', 14 cannot.
    if (end == std::string_view::npos)
      return text.size() > limit ? Structured::Malformed : Structured::Incomplete;
    if (end > limit) return Structured::Malformed;
    command.fields[i] = std::string(text.substr(at, end - at));
    at = end + 1;
  }
  const std::size_t checkAt = at;
  if (text.size() < checkAt + 1 + cmd::kSetAllEnd.size()) {
    // The check byte can have any value, so it is skipped by position. If it has not come yet the
    // tail is empty and matches; "#" CR may still grow into the ending, "#X" may not.
    const std::string_view tail = text.substr(std::min(text.size(), checkAt + 1));
    return startsWith(cmd::kSetAllEnd, tail) ? Structured::Incomplete : Structured::Malformed;
  }
  if (text.substr(checkAt + 1, cmd::kSetAllEnd.size()) != cmd::kSetAllEnd) return Structured::Malformed;
  length = checkAt + 1 + cmd::kSetAllEnd.size();
  command.kind = CommandKind::SetAll;
  command.bytes = std::string(text.substr(0, length));
  // A wrong check byte does not make the command malformed: it is taken whole and marked, so that
  // the handler can refuse it with a reason. The sum runs from the head to the last field's '#'.
  command.checkValid = checkByte(text.substr(0, checkAt)) == static_cast<unsigned char>(text[checkAt]);
  return Structured::Complete;
}

// One CR LF framed command, or Unknown. A known command after leading noise
// is recovered: the noise is reported first, as Unknown.
std::vector<Command> classifyFrame(std::string_view frame) {
  const std::string_view body = frame.substr(0, frame.size() - kLineEnd.size());
  for (std::size_t start = 0; start < body.size(); ++start) {
    std::optional<Command> found = exactCommand(body.substr(start), frame.substr(start));
    if (!found) continue;
    std::vector<Command> out;
    if (start > 0) out.push_back(make(CommandKind::Unknown, frame.substr(0, start)));
    out.push_back(std::move(*found));
    return out;
  }
  return {make(CommandKind::Unknown, frame)};
}

}  // namespace

std::string_view commandName(CommandKind kind) {
  switch (kind) {
    case CommandKind::Zero: return "zero";
    case CommandKind::ForceZero: return "force-zero";
    case CommandKind::Tare: return "tare";
    case CommandKind::PresetTare: return "pretare";
    case CommandKind::Calibrate: return "calibrate";
    case CommandKind::ZeroPoint: return "zero-point";
    case CommandKind::Settings: return "settings";
    case CommandKind::SetAll: return "setall";
    case CommandKind::Identify: return "id";
    case CommandKind::Unknown: break;
  }
  return "unknown";
}

std::vector<Command> CommandParser::feed(std::string_view bytes) {
  pending_.append(bytes.data(), bytes.size());
  std::vector<Command> out;
  // One feed may complete several commands; false from takeOne means that the rest needs more
  // bytes.
  while (!pending_.empty() && takeOne(out)) {
  }
  return out;
}

bool CommandParser::takeOne(std::vector<Command>& out) {
  // A view into pending_, stale once bytes are erased, so every branch that erases returns at
  // once.
  const std::string_view text = pending_;
  const std::size_t lineEnd = text.find(kLineEnd);
  const std::size_t structured = findStructured(text);
  // Also true when no CR LF has come, npos being the largest value. A head behind a line end waits
  // until that line has been taken.
  if (structured != std::string_view::npos && structured < lineEnd) {
    // Bytes before the head go out first, so that the next round finds the head at 0, where the
    // parsers expect it.
    if (structured > 0) {
      takeUnknown(structured, out);
      return true;
    }
    Command command;
    std::size_t length = 0;
    const Structured result = startsWith(text, cmd::kSetAll) ? parseSetAll(text, command, length)
                                                             : parseIdentify(text, command, length);
    if (result == Structured::Complete) {
      out.push_back(std::move(command));
      pending_.erase(0, length);
      return true;
    }
    // The next feed parses again from the head; the fields read so far go with the local command.
    if (result == Structured::Incomplete) return false;
  }
  if (lineEnd != std::string_view::npos) return takeFramed(lineEnd + kLineEnd.size(), out);
  // Keep a tail that may still grow into a command head.
  if (pending_.size() > kMaxPending) {
    // The longest head is kept back, so a head of which only the first bytes have come is not
    // reported as noise.
    takeUnknown(pending_.size() - cmd::kSetAll.size(), out);
    return true;
  }
  return false;
}

bool CommandParser::takeFramed(std::size_t length, std::vector<Command>& out) {
  // The commands hold copies of their bytes, so pending_ may be erased after the loop, but not
  // before.
  for (Command& command : classifyFrame(std::string_view(pending_).substr(0, length))) {
    out.push_back(std::move(command));
  }
  pending_.erase(0, length);
  return true;
}

void CommandParser::takeUnknown(std::size_t length, std::vector<Command>& out) {
  out.push_back(make(CommandKind::Unknown, std::string_view(pending_).substr(0, length)));
  pending_.erase(0, length);
}

}  // namespace pondrix::sim
