#include "sim/uart_mismatch.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace pondrix::sim {
namespace {

constexpr int kDataBits = 8;
// Idle before and after the burst, in sender bits: enough for any
// receiver slower than the sender to finish the frames it started.
constexpr std::size_t kLeadIdle = 2;
constexpr double kTrailIdleFactor = 12.0;

using Levels = std::vector<bool>;  // one per sender bit time, true = mark (idle)

void appendFrame(Levels& levels, unsigned char byte) {
  levels.push_back(false);
  for (int bit = 0; bit < kDataBits; ++bit) levels.push_back(((byte >> bit) & 1) != 0);
  levels.push_back(true);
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
  if (sendBaud == readBaud || bytes.empty()) return std::string(bytes);
  Levels levels(kLeadIdle, true);
  std::uniform_int_distribution<int> idle(0, kMaxIdleBits);
  for (const char byte : bytes) {
    levels.insert(levels.end(), static_cast<std::size_t>(idle(random_)), true);
    appendFrame(levels, static_cast<unsigned char>(byte));
  }
  const double ratio = sendBaud / readBaud;  // sender bits per receiver bit
  levels.insert(levels.end(), static_cast<std::size_t>(std::ceil(kTrailIdleFactor * ratio)) + 1, true);

  std::string received;
  double from = 0;
  double edge = 0;
  while (nextFallingEdge(levels, from, edge)) {
    const auto sample = [&](double receiverBits) { return levelAt(levels, edge + receiverBits * ratio); };
    if (sample(0.5)) {  // a glitch, not a start bit
      from = edge + 0.5 * ratio;
      continue;
    }
    unsigned value = 0;
    for (int bit = 0; bit < kDataBits; ++bit) value |= (sample(1.5 + bit) ? 1u : 0u) << bit;
    const bool stopBit = sample(1.5 + kDataBits);
    received += stopBit ? static_cast<char>(value) : '\0';
    from = edge + (1.5 + kDataBits) * ratio;
  }
  return received;
}

}  // namespace pondrix::sim
