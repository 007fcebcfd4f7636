#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pondrix {

// Where each of the seventeen settings sits in a settings line ('L' ...).
// The library gives them no meaning: it copies them in and sends them back.
struct SettingsField {
  std::size_t position;
  std::size_t width;
};

inline constexpr std::size_t kSettingsFieldCount = 17;
inline constexpr std::array<SettingsField, kSettingsFieldCount> kSettingsLayout = {{
    {7, 1},
    {9, 1},
    {11, 7},
    {19, 7},
    {27, 1},
    {29, 1},
    {31, 1},
    {33, 1},
    {35, 1},
    {37, 1},
    {39, 1},
    {41, 1},
    {43, 7},
    {51, 7},
    {59, 1},
    {61, 1},
    {63, 1},
}};

struct SettingsRecord {
  // Each field is NUL-terminated text in a zero-filled array.
  std::array<std::array<char, 16>, kSettingsFieldCount> fields{};

  std::string_view field(std::size_t index) const { return fields[index].data(); }
};

}  // namespace pondrix
