// Texts copied into the fixed char arrays of the C structs: cut to fit,
// always NUL-terminated, so a long device name or scale text never runs past
// the field a host allocated.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace pondrix {

template <std::size_t N>
void copyText(char (&target)[N], const std::string& text) {
  const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

}  // namespace pondrix
