#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pondrix::sim {

// Per-line probabilities, 0 to 1.
struct FaultRates {
  double noise = 0.0;     // a short burst of garbage, ended by CR LF, before the line
  double fragment = 0.0;  // the line goes out in several writes with pauses between
  double dropLf = 0.0;    // the line's LF is left out
  double overlong = 0.0;  // after the line, a run longer than any line, without CR LF
  double nul = 0.0;       // one byte inside the line becomes NUL
};

enum class EmissionKind { Line, Noise, Overlong };

// Bytes to write in one go, or in the given fragments.
struct Emission {
  EmissionKind kind = EmissionKind::Line;
  std::string bytes;
  // Sizes of the writes, summing to bytes.size(); empty means one write.
  std::vector<std::size_t> fragments;
  // Faults applied to a Line: "fragment", "drop-lf", "nul".
  std::vector<std::string> faults;
  // Whether the line's bytes went out exactly as formatted.
  bool intact() const;
};

// Turns each well-formed line into what goes on the wire. Faults never
// create a line the host would take for a scale line: noise never starts
// with a byte that starts one and is too short for a weight line.
class FaultInjector {
 public:
  static constexpr std::size_t kMaxNoise = 16;
  static constexpr std::size_t kOverlongLength = 300;
  static constexpr std::size_t kMaxFragments = 4;

  // This format's lines start with '=', 'L' or 'C'.
  static constexpr std::string_view kPondrixLineStarts = "=LC";

  // lineStarts: bytes noise never starts with, as a host would take them
  // for the start of a scale's line.
  FaultInjector(FaultRates rates, std::uint64_t seed, std::string_view lineStarts = kPondrixLineStarts);

  // line: CR LF included.
  std::vector<Emission> apply(const std::string& line);

 private:
  bool happens(double probability);
  unsigned char garbageByte();
  Emission noise();
  Emission overlong();
  void putNul(Emission& line);
  void fragment(Emission& line);

  FaultRates rates_;
  std::string lineStarts_;
  std::mt19937_64 random_;
};

}  // namespace pondrix::sim
