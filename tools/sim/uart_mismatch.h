#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "protocol/scale_protocol.h"

namespace pondrix::sim {

// One end of a serial line: its rate and how it frames a character.
struct UartSetting {
  double baud = 9600;
  Framing framing;
};

// What a receiving UART makes of bytes another UART sends. Each byte
// becomes a frame on a line that idles high: a start bit, the data bits
// least significant first (the low 7 of a byte when there are 7), the
// parity bit when there is one, the stop bits. The receiver starts a frame
// at each falling edge and samples each of its own bits in the middle:
// start, data, parity, one stop bit. Its byte holds the data bits it read
// (a 7-bit receiver's top bit is 0). A stop bit that reads low (a framing
// error or a break) gives a NUL byte, as a termios port without IGNPAR or
// PARMRK delivers it. Parity is not checked: the data bits pass whatever
// the parity bit says, as on a port opened raw without INPCK (and a
// Windows port without fParity), which is how hosts and scales alike
// usually run. Between frames the sender idles for 0 to kMaxIdleBits bit
// times, drawn from random: real transmitters leave such gaps, and they
// move where the receiver's frames start.
class UartMismatch {
 public:
  static constexpr int kMaxIdleBits = 2;

  explicit UartMismatch(std::uint64_t seed) : random_(seed) {}

  // bytes unchanged when both ends agree; each call is a burst after idle.
  std::string receive(std::string_view bytes, const UartSetting& sender, const UartSetting& receiver);
  // Both ends 8N1.
  std::string receive(std::string_view bytes, double sendBaud, double readBaud);

 private:
  std::mt19937_64 random_;
};

}  // namespace pondrix::sim
