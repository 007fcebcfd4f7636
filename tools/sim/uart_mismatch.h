#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace pondrix::sim {

// What a receiving UART set to readBaud makes of bytes a scale's UART sends
// at sendBaud: the bytes become 8N1 frames on a line that idles high, and
// the receiver starts a frame at each falling edge and samples each bit in
// its own middle. A frame whose stop bit reads low (a framing error or a
// break) arrives as a NUL byte, as a termios port without IGNPAR or PARMRK
// delivers it. Between frames the sender idles for 0 to kMaxIdleBits bit
// times, drawn from random: real transmitters leave such gaps, and they
// move where the receiver's frames start.
class UartMismatch {
 public:
  static constexpr int kMaxIdleBits = 2;

  explicit UartMismatch(std::uint64_t seed) : random_(seed) {}

  // bytes unchanged when the rates agree; each call is a burst after idle.
  std::string receive(std::string_view bytes, double sendBaud, double readBaud);

 private:
  std::mt19937_64 random_;
};

}  // namespace pondrix::sim
