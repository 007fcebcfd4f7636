/*
 * Folds bytes into one XOR value: "AB" gives 0x41 ^ 0x42 = 0x03, empty input 0.
 */
#include "sim/wire_format.h"

namespace pondrix::sim {

unsigned char checkByte(std::string_view bytes) {
  unsigned char check = 0;
  for (const char byte : bytes) check ^= static_cast<unsigned char>(byte);
  return check;
}

}  // namespace pondrix::sim
