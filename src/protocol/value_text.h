#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pondrix {

// Values travel as "%.*f" texts cut to this many characters.
inline constexpr std::size_t kValueTextMax = 9;

// value formatted with `decimals` decimals, cut to its first 9 characters.
std::string formatValueText(double value, int decimals);
// The same into out (NUL-terminated, cut to capacity - 1); never allocates.
void formatValueTextInto(double value, int decimals, char* out, std::size_t capacity);

// Characters other than '.' after the first '.': the decimals the scale used.
int countDecimals(std::string_view netText);

// strtod semantics in the "C" locale: leading blanks, optional sign, stops
// at the first character that cannot continue the number, 0 without digits.
double parseValue(const std::string& text);

}  // namespace pondrix
