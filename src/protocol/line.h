#pragma once

#include <cstddef>

namespace pondrix {

// A line is handed over in a zero-filled buffer of this size, so it reads as
// NUL-terminated text and any position past its end reads as NUL.
inline constexpr std::size_t kLineBufferSize = 256;

}  // namespace pondrix
