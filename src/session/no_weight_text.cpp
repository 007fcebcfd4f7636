#include "session/no_weight_text.h"

namespace pondrix {
namespace {

// Enough of the last line to recognise another format; the error's text is
// short, and the statistics keep more.
constexpr std::size_t kShownLine = 32;

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The printable text cut at kShownLine, never inside a \xHH escape: every
// backslash in it starts one.
std::string shortLine(const std::string& text) {
  static constexpr std::size_t kEscape = 4;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t step = text[end] == '\\' ? kEscape : 1;
    if (end + step > kShownLine) return text.substr(0, end) + "...";
    end += step;
  }
  return text;
}

}  // namespace

std::string noWeightSentence(NoWeight why, const std::string& device, const ArrivalSinceOpen& seen) {
  switch (why) {
    case NoWeight::NoLineEnd:
      return counted(seen.bytes, "byte has", "bytes have") + " arrived from " + device +
             " since it opened but no line ended in CR LF, likely a wrong baud rate or framing (8N1): run "
             "pondrix detect " +
             device + ".";
    case NoWeight::Undecodable:
      return counted(seen.lines, "line has", "lines have") + " arrived from " + device +
             " since it opened, none a weight line (last \"" + shortLine(seen.lastUndecodable) +
             "\"): the scale likely sends another output format; set it to this protocol's, or run pondrix "
             "detect " +
             device + ".";
    case NoWeight::RepliesOnly:
      return device + " has answered since it opened (" + counted(seen.lines, "reply", "replies") +
             ") but sent no weight line: set the scale to send continuously; pondrix monitor " + device +
             " shows the line.";
    case NoWeight::Nothing:
    case NoWeight::None: break;
  }
  return "Nothing has arrived from " + device +
         " since it opened: check the cable, that the scale is on, and that it sends continuously; pondrix "
         "monitor " +
         device + " shows the line.";
}

}  // namespace pondrix
