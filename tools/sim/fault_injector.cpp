/*
 * Takes one formatted line and returns the emissions to write in its place, in order: perhaps
 * noise, then the line itself, then perhaps an overlong run. Damage to the line is noted in its
 * faults, while noise and overlong runs are told apart by their kind. All choices draw from one
 * seeded generator, so the order of the draws is part of what makes a run repeatable.
 */
#include "sim/fault_injector.h"

#include <algorithm>

#include "sim/wire_format.h"

namespace pondrix::sim {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
// The head stays, so the damaged line is still recognisably a scale line.
constexpr std::size_t kFirstNulPos = 2;

}  // namespace

// Fragmenting changes only how the bytes are written, not the bytes, so it does not count as
// damage.
bool Emission::intact() const {
  return std::none_of(faults.begin(), faults.end(),
                      [](const std::string& fault) { return fault != "fragment"; });
}

FaultInjector::FaultInjector(FaultRates rates, std::uint64_t seed, std::string_view lineStarts)
    : rates_(rates), lineStarts_(lineStarts), random_(seed) {}

std::vector<Emission> FaultInjector::apply(const std::string& line) {
  std::vector<Emission> out;
  if (happens(rates_.noise)) out.push_back(noise());
  Emission emission;
  emission.bytes = line;
  if (happens(rates_.nul)) putNul(emission);
  if (happens(rates_.dropLf) && !emission.bytes.empty() && emission.bytes.back() == '\n') {
    emission.bytes.pop_back();
    emission.faults.emplace_back("drop-lf");
  }
  // Must come after the LF is dropped: the fragment sizes have to sum to the final length, and a
  // later pop_back would leave them one too high.
  if (happens(rates_.fragment)) fragment(emission);
  out.push_back(std::move(emission));
  if (happens(rates_.overlong)) out.push_back(overlong());
  return out;
}

bool FaultInjector::happens(double probability) {
  // A fault that is switched off takes no draw from the generator.
  if (probability <= 0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

// CR and LF are drawn again, so garbage cannot end a line on its own.
unsigned char FaultInjector::garbageByte() {
  std::uniform_int_distribution<int> byte(0, 255);
  for (;;) {
    const auto value = static_cast<unsigned char>(byte(random_));
    if (value != kCr && value != kLf) return value;
  }
}

Emission FaultInjector::noise() {
  Emission emission;
  emission.kind = EmissionKind::Noise;
  const std::size_t length = std::uniform_int_distribution<std::size_t>(1, kMaxNoise)(random_);
  while (emission.bytes.size() < length) {
    const unsigned char byte = garbageByte();
    // Only the first byte is restricted; a refused one is drawn again, and the length chosen above
    // still holds.
    if (emission.bytes.empty() && lineStarts_.find(static_cast<char>(byte)) != std::string_view::npos)
      continue;
    emission.bytes += static_cast<char>(byte);
  }
  emission.bytes += kLineEnd;
  return emission;
}

// With no line end of its own, the run joins up with whatever is sent next.
Emission FaultInjector::overlong() {
  Emission emission;
  emission.kind = EmissionKind::Overlong;
  while (emission.bytes.size() < kOverlongLength) emission.bytes += static_cast<char>(garbageByte());
  return emission;
}

// Inside the line's text, before its CR.
void FaultInjector::putNul(Emission& line) {
  const std::size_t textEnd = line.bytes.find('\r');
  // A line without a CR, or with no more than two bytes before it, stays as it is and no fault is
  // noted.
  if (textEnd == std::string::npos || textEnd <= kFirstNulPos) return;
  const std::size_t at = std::uniform_int_distribution<std::size_t>(kFirstNulPos, textEnd - 1)(random_);
  line.bytes[at] = '\0';
  line.faults.emplace_back("nul");
}

void FaultInjector::fragment(Emission& line) {
  const std::size_t size = line.bytes.size();
  if (size < 2) return;
  const std::size_t count =
      std::uniform_int_distribution<std::size_t>(2, std::min(kMaxFragments, size))(random_);
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> cut(1, size - 1);
  // Cuts must differ, or a write would be empty. count is at most size, so the size - 1 possible
  // places are enough and the loop can end.
  while (cuts.size() + 1 < count) {
    const std::size_t at = cut(random_);
    if (std::find(cuts.begin(), cuts.end(), at) == cuts.end()) cuts.push_back(at);
  }
  std::sort(cuts.begin(), cuts.end());
  std::size_t previous = 0;
  // For 10 bytes cut at 3 and 7 the sizes are 3, 4 and 3, the last one added after the loop.
  for (const std::size_t at : cuts) {
    line.fragments.push_back(at - previous);
    previous = at;
  }
  line.fragments.push_back(size - previous);
  line.faults.emplace_back("fragment");
}

}  // namespace pondrix::sim
