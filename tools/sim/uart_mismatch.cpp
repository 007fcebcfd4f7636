#include "sim/uart_mismatch.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace pondrix::sim {
namespace {

// Idle before and after the burst, in sender bits: enough for any
// receiver slower than the sender to finish the frames it started.
constexpr std::size_t kLeadIdle = 2;
constexpr double kTrailIdleFactor = 14.0;
// Where a receiver samples, in its own bit times from the falling edge.
constexpr double kStartMiddle = 0.5;
constexpr double kFirstDataMiddle = 1.5;

using Levels = std::vector<bool>;  // one per sender bit time, true = mark (idle)

bool parityBit(unsigned data, char parity) {
  int ones = 0;
  for (unsigned bits = data; bits != 0; bits >>= 1) ones += static_cast<int>(bits & 1u);
  const bool odd = (ones % 2) != 0;
  return parity == 'E' ? odd : !odd;  // the bit that makes the count even, or odd
}

void appendFrame(Levels& levels, unsigned char byte, const Framing& framing) {
  const unsigned data = byte & ((1u << framing.dataBits) - 1u);
  levels.push_back(false);
  for (int bit = 0; bit < framing.dataBits; ++bit) levels.push_back(((data >> bit) & 1u) != 0);
  if (framing.parity != 'N') levels.push_back(parityBit(data, framing.parity));
  levels.insert(levels.end(), static_cast<std::size_t>(framing.stopBits), true);
}

// The line's level at time t, measured in sender bit times.
bool levelAt(const Levels& levels, double t) {
  if (t < 0) return true;
  const auto index = static_cast<std::size_t>(t);
  return index >= levels.size() || levels[index];
}

// The first falling edge at or after t (in sender bits), or none.
bool nextFallingEdge(const Levels& levels, double t, double& edge) {
  for (auto index = static_cast<std::size_t>(std::max(1.0, std::ceil(t))); index < levels.size(); ++index) {
    if (levels[index - 1] && !levels[index]) {
      edge = static_cast<double>(index);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UartMismatch::receive(std::string_view bytes, double sendBaud, double readBaud) {
  return receive(bytes, UartSetting{sendBaud, Framing{}}, UartSetting{readBaud, Framing{}});
}

std::string UartMismatch::receive(std::string_view bytes, const UartSetting& sender,
                                  const UartSetting& receiver) {
  if ((sender.baud == receiver.baud && sender.framing == receiver.framing) || bytes.empty())
    return std::string(bytes);
  Levels levels(kLeadIdle, true);
  std::uniform_int_distribution<int> idle(0, kMaxIdleBits);
  for (const char byte : bytes) {
    levels.insert(levels.end(), static_cast<std::size_t>(idle(random_)), true);
    appendFrame(levels, static_cast<unsigned char>(byte), sender.framing);
  }
  const double ratio = sender.baud / receiver.baud;  // sender bits per receiver bit
  levels.insert(levels.end(), static_cast<std::size_t>(std::ceil(kTrailIdleFactor * ratio)) + 1, true);

  const Framing& frame = receiver.framing;
  const double stopAt = kFirstDataMiddle + frame.dataBits + (frame.parity != 'N' ? 1 : 0);
  std::string received;
  double from = 0;
  double edge = 0;
  while (nextFallingEdge(levels, from, edge)) {
    const auto sample = [&](double receiverBits) { return levelAt(levels, edge + receiverBits * ratio); };
    if (sample(kStartMiddle)) {  // a glitch, not a start bit
      from = edge + kStartMiddle * ratio;
      continue;
    }
    unsigned value = 0;
    for (int bit = 0; bit < frame.dataBits; ++bit) value |= (sample(kFirstDataMiddle + bit) ? 1u : 0u) << bit;
    received += sample(stopAt) ? static_cast<char>(value) : '\0';
    from = edge + stopAt * ratio;
  }
  return received;
}

}  // namespace pondrix::sim
