/*
 * Turns raw bytes into readable ASCII, escaped or as hex pairs, and line kinds into fixed names,
 * keeping no state between calls.
 */
#include "cli/wire/wire_text.h"

namespace pondrix::cli {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

void appendHex(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string escapedBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed: a byte such as 0xE9 would then be negative, fail the range test
    // for the wrong reason and index outside kHexDigits.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      out += c;
    } else {
      out += "\\x";
      appendHex(out, byte);
    }
  }
  return out;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // The space goes before each byte but the first, so none trails.
    if (!out.empty()) out += ' ';
    appendHex(out, static_cast<unsigned char>(c));
  }
  return out;
}

const char* wireLineName(WireLineKind kind) {
  switch (kind) {
    case WireLineKind::Weight: return "weight line";
    case WireLineKind::Settings: return "settings reply";
    case WireLineKind::Identification: return "identification reply";
    case WireLineKind::Overlong: return "overlong";
    // Leaves the switch for the shared return, so a value outside the enum gets a name too.
    case WireLineKind::Undecodable: break;
  }
  return "undecodable";
}

}  // namespace pondrix::cli
