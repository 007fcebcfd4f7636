#include "cli/wire/safe_probe.h"

#include "protocol/uart_framing.h"

namespace pondrix::cli {
namespace {

constexpr unsigned char kEscape = 0x1B;
// Bytes that act wherever they come: 8217 zero, tare and clear tare; NCI
// unit change and power off; MT-SICS reset; SMA abort.
constexpr std::string_view kActing = "ZTCUX@";

bool actsAnywhere(unsigned char byte) {
  return byte == kEscape || kActing.find(static_cast<char>(byte)) != std::string_view::npos;
}

// SMA's commands start with a LF: "\nR\r" and "\nS\r" start a stream.
bool startsAStream(unsigned char previous, unsigned char byte) {
  return previous == '\n' && (byte == 'R' || byte == 'S');
}

}  // namespace

const std::vector<SafeProbe>& safeProbes() {
  static const std::vector<SafeProbe> probes = {
      {"", "\r\n", "", ""},
      {"mt-sics", "I4\r\n", "", ""},
      {"mt-sics", "I1\r\n", "", "I1 A "},
      {"ad", "Q\r\n", "", ""},
      {"sma", "\nW\r", "", ""},
      {"sma", "\nA\r", "", ""},
      {"nci", "S\r", "", ""},
      {"8217", "Eab12", "F",
       "\x02"
       "E\rab12"},
  };
  return probes;
}

bool probeIsSafe(std::string_view bytes) {
  unsigned char previous = 0;
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c) & kSevenBitMask;
    if (actsAnywhere(byte) || startsAStream(previous, byte)) return false;
    previous = byte;
  }
  return true;
}

}  // namespace pondrix::cli
