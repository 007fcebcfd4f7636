#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/line_format.h"

namespace pondrix::sim {

struct Command;
struct Emission;
struct Heard;
struct Action;

// What kind of line an emission carries: "weight", "settings", "id",
// "noise" or "overlong".
struct SentLine {
  std::string_view kind;
  const Emission* emission = nullptr;
  std::optional<WeightFields> weight;
};

// One JSON object per line for every line sent and every command received,
// flushed as it is written. Bytes travel as JSON strings in which each byte
// is the character of the same number (U+0000 to U+00FF), so any byte
// sequence gives valid JSON.
class EventRecord {
 public:
  // out: nullptr records nothing.
  explicit EventRecord(std::ostream* out) : out_(out) {}

  void sent(double seconds, const SentLine& line);
  void received(double seconds, const Command& command, bool accepted, std::string_view reason = {});
  // Another family's request, named as that family names it.
  void received(double seconds, const Heard& heard);
  // What a request did, or tried to do, to the scale: one line each, so a
  // reader can tell at a glance that nothing acted.
  void acted(double seconds, const Action& action);
  // Every byte the scale's UART delivered, as it came; `wire` holds what
  // the host sent when the cable changed it (another rate or framing).
  void read(double seconds, std::string_view bytes, std::string_view wire = {});

 private:
  std::ostream* out_;
};

// bytes as UTF-8 text, byte b becoming code point b.
std::string bytesAsText(std::string_view bytes);
// The inverse, for readers of the record; throws std::invalid_argument on a
// character above U+00FF or on bad UTF-8.
std::string textAsBytes(std::string_view text);

}  // namespace pondrix::sim
