#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace pondrix::sim {

// The load on the platform over time, in the scale's unit.
class LoadScenario {
 public:
  virtual ~LoadScenario() = default;
  // Called with non-decreasing times: once per line time, and for a family
  // that answers requests also as each request arrives.
  virtual double loadAt(double seconds) = 0;
};

// "steady:V", "ramp:FROM:TO:SECONDS", "walk:CENTER:STEP" or
// "cycle:LOAD:ON_S:OFF_S". Throws std::invalid_argument with a sentence
// saying what is wrong.
std::unique_ptr<LoadScenario> parseLoadOption(const std::string& text, std::uint64_t seed);

// Lines of "SECONDS LOAD": the load from that time on, 0 before the first.
// '#' starts a comment; blank lines are skipped.
std::unique_ptr<LoadScenario> parseLoadScript(std::istream& script);

}  // namespace pondrix::sim
