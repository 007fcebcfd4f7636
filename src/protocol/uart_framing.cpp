/*
 * Converts between the three-character text and a Framing; what parseFraming accepts, framingName
 * writes back with the parity in upper case.
 */
#include "protocol/uart_framing.h"

#include <cctype>

namespace pondrix {

std::optional<Framing> parseFraming(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  Framing framing;
  // No digit check is needed here: any character but '7' or '8' gives a number that bitsOk
  // rejects, as 'A' gives 17.
  framing.dataBits = text[0] - '0';
  framing.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  framing.stopBits = text[2] - '0';
  const bool bitsOk = framing.dataBits == 7 || framing.dataBits == 8;
  const bool parityOk = framing.parity == 'N' || framing.parity == 'E' || framing.parity == 'O';
  const bool stopOk = framing.stopBits == 1 || framing.stopBits == 2;
  if (!bitsOk || !parityOk || !stopOk) return std::nullopt;
  return framing;
}

std::string framingName(const Framing& framing) {
  return {static_cast<char>('0' + framing.dataBits), framing.parity,
          static_cast<char>('0' + framing.stopBits)};
}

}  // namespace pondrix
