// Where the fields of a weight line ("=+" tare net unit status, 30 counted
// bytes) sit, and which status characters the readings look at. The
// decoder cuts the fields; the readings accept only texts of full width.
#pragma once

#include <cstddef>

namespace pondrix::weight_line {

struct Field {
  std::size_t position;
  std::size_t width;
};

inline constexpr std::size_t kCount = 30;
inline constexpr Field kTare{2, 7};
inline constexpr Field kNet{10, 8};
inline constexpr Field kUnit{18, 2};
inline constexpr Field kStatus{21, 5};

// Positions inside the status field.
inline constexpr std::size_t kZeroFlag = 0;   // 'Z' at zero
inline constexpr std::size_t kTareFlag = 2;   // 'G' when no tare is in effect
inline constexpr std::size_t kStateFlag = 4;  // 'S' stable, 'U' under, 'O' over range

}  // namespace pondrix::weight_line
