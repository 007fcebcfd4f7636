/*
 * Makes arbitrary bytes well-formed UTF-8 and writes JSON values as text. utf8Safe walks its input
 * from the front and asks sequenceLength what starts there: a length is copied whole, 0 becomes
 * one U+FFFD. The jsonText overloads leave replacement to dump's error handler.
 */
#include "client/json_text.h"

namespace pondrix::client {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at the start of rest, or 0.
std::size_t sequenceLength(std::string_view rest) {
  // Reads are unchecked, so rest must not be empty; the loop in utf8Safe sees to that.
  const auto at = [&rest](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first and keeps at(1) and the loop below in bounds.
  if (rest.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

std::string utf8Safe(std::string_view bytes) {
  std::string safe;
  safe.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = sequenceLength(bytes);
    if (length == 0) {
      safe += kReplacement;
      // Dropping one byte lets the next be judged afresh: E2 82 41 gives two U+FFFD, then "A".
      bytes.remove_prefix(1);
    } else {
      safe.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return safe;
}

std::string jsonText(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonText(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pondrix::client
