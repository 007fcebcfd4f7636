/*
 * Builds one JSON object per event, with its keys in the order they are assigned, and hands it to
 * writeLine, which prints it as a single line. The recording methods return first when there is no
 * stream, so callers need no check of their own. Raw requests and lines pass through bytesAsText
 * on their way into an object, and textAsBytes turns such text back into the same bytes.
 */
#include "sim/event_record.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/command_parser.h"
#include "sim/family_dialect.h"
#include "sim/fault_injector.h"

namespace pondrix::sim {
namespace {

// Byte values above 0x7F are the code points U+0080 to U+00FF: two bytes
// of UTF-8, 110000xx 10xxxxxx.
constexpr unsigned kTopBit = 0x80;
// The lead's low two bits carry the byte's top two, so bytes from 0x80 up give only the leads 0xC2
// and 0xC3.
constexpr unsigned kTwoByteLead = 0xC0;
constexpr unsigned kHighBitsMask = 0xFC;
constexpr unsigned kContinuationMask = 0xC0;
constexpr unsigned kPayloadBits = 0x3F;

// dump throws on a string that is not valid UTF-8, so raw bytes must be converted before they get
// here. out must not be null.
void writeLine(std::ostream* out, const nlohmann::ordered_json& event) {
  // ASCII output: every byte value above 0x7F is written as \u00XX.
  *out << event.dump(-1, ' ', true) << '\n';
  out->flush();
}

}  // namespace

std::string bytesAsText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kTopBit) {
      text += c;
    } else {
      // Byte 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      text += static_cast<char>(kTwoByteLead | (byte >> 6));
      text += static_cast<char>(kTopBit | (byte & kPayloadBits));
    }
  }
  return text;
}

std::string textAsBytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    if (lead < kTopBit) {
      bytes += text[i];
      continue;
    }
    // The mask lets leads 0xC0 to 0xC3 through. 0xC4, the lead of U+0100, is refused, and so is a
    // continuation byte with no lead before it.
    if ((lead & kHighBitsMask) != kTwoByteLead) throw std::invalid_argument("a character above U+00FF");
    if (i + 1 >= text.size()) throw std::invalid_argument("bad UTF-8");
    const unsigned next = static_cast<unsigned char>(text[++i]);
    if ((next & kContinuationMask) != kTopBit) throw std::invalid_argument("bad UTF-8");
    // The pair 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
    bytes += static_cast<char>(((lead & ~kHighBitsMask) << 6) | (next & kPayloadBits));
  }
  return bytes;
}

void EventRecord::sent(double seconds, const SentLine& line) {
  if (!out_ || !line.emission) return;
  nlohmann::ordered_json event;
  event["t"] = seconds;
  event["sent"] = bytesAsText(line.emission->bytes);
  event["kind"] = line.kind;
  if (line.weight) {
    event["net"] = line.weight->net;
    event["tare"] = line.weight->tare;
    event["unit"] = line.weight->unit;
    event["status"] = line.weight->status;
  }
  // The key is absent when nothing was done to the line. A line that was only cut into fragments
  // still has it, though its bytes are unchanged.
  if (!line.emission->faults.empty()) event["faults"] = line.emission->faults;
  writeLine(out_, event);
}

void EventRecord::received(double seconds, const Command& command, bool accepted, std::string_view reason) {
  if (!out_) return;
  nlohmann::ordered_json event;
  event["t"] = seconds;
  event["received"] = bytesAsText(command.bytes);
  event["command"] = commandName(command.kind);
  event["accepted"] = accepted;
  // Left out for the other kinds, so that the default 0.0 is not read as a number the host sent.
  if (command.kind == CommandKind::PresetTare || command.kind == CommandKind::Calibrate) {
    event["value"] = command.value;
  }
  if (command.kind == CommandKind::SetAll) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    // A field may hold bytes above 0x7F, so each is converted by itself.
    for (const std::string& field : command.fields) fields.push_back(bytesAsText(field));
    event["fields"] = fields;
  }
  if (!reason.empty()) event["reason"] = reason;
  writeLine(out_, event);
}

}  // namespace pondrix::sim

namespace pondrix::sim {

void EventRecord::received(double seconds, const Heard& heard) {
  if (!out_) return;
  nlohmann::ordered_json event;
  event["t"] = seconds;
  event["received"] = bytesAsText(heard.bytes);
  event["command"] = heard.name;
  event["accepted"] = heard.understood;
  writeLine(out_, event);
}

void EventRecord::acted(double seconds, const Action& action) {
  if (!out_) return;
  nlohmann::ordered_json event;
  event["t"] = seconds;
  event["action"] = action.what;
  event["done"] = action.done;
  event["request"] = bytesAsText(action.request);
  writeLine(out_, event);
}

void EventRecord::read(double seconds, std::string_view bytes, std::string_view wire) {
  if (!out_) return;
  nlohmann::ordered_json event;
  event["t"] = seconds;
  event["read"] = bytesAsText(bytes);
  if (!wire.empty()) event["wire"] = bytesAsText(wire);
  writeLine(out_, event);
}

}  // namespace pondrix::sim
