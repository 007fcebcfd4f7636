// Lines as the scale sends them, shared by the tests of every layer.
#pragma once

#include <array>
#include <cstring>
#include <string>

#include "protocol/line.h"

namespace pondrix::test {

// A 30-byte weight line, CR included, LF not: "=+" tare(7) ' ' net(8)
// unit(2) ' ' status(5) "   " CR. Fields are used as given, so a test can
// pass odd widths on purpose.
inline std::string weightLine(const std::string& tare, const std::string& net, const std::string& unit,
                              const std::string& status) {
  return "=+" + tare + " " + net + unit + " " + status + "   \r";
}

inline std::string onWire(const std::string& line) { return line + "\n"; }

// A line in the zero-filled buffer the reader hands to the decoder.
struct LineBuffer {
  explicit LineBuffer(const std::string& bytes) : count(bytes.size()) {
    std::memcpy(data.data(), bytes.data(), bytes.size());
  }
  std::array<unsigned char, kLineBufferSize> data{};
  std::size_t count;
};

}  // namespace pondrix::test
