#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pondrix {

// How the UART frames each character. A pseudo-terminal or a network link
// carries bytes as they are, whatever is set here.
struct Framing {
  int dataBits = 8;   // 7 or 8
  char parity = 'N';  // 'N', 'E' or 'O'
  int stopBits = 1;   // 1 or 2

  bool operator==(const Framing& other) const {
    return dataBits == other.dataBits && parity == other.parity && stopBits == other.stopBits;
  }
  bool operator!=(const Framing& other) const { return !(*this == other); }
};

// What a 7-data-bit UART keeps of each byte.
inline constexpr unsigned char kSevenBitMask = 0x7F;

// "8N1", "7E1", "7O1", "8E1", "8N2"... (case-insensitive); nullopt for
// anything else.
std::optional<Framing> parseFraming(std::string_view text);
// "8N1" form.
std::string framingName(const Framing& framing);

}  // namespace pondrix
