// Numbers as the scale and the hosts' texts write them: '.' as the decimal
// point whatever locale the host process has set. A host that called
// setlocale(LC_ALL, "") with a decimal-comma locale must still read 12.345
// as 12.345 and send "pTARE:1.500#", so nothing here goes through printf,
// strtod or iostreams.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pondrix::text {

// value with `decimals` digits after the point, correctly rounded, as "%.*f"
// writes it in the "C" locale ("-2.5", "inf", "nan"); a negative count means
// 6, as for printf.
std::string fixedText(double value, int decimals);
// fixedText into out: its first capacity - 1 characters and a NUL; the
// count written. Never allocates, for texts built once per line.
std::size_t fixedTextInto(double value, int decimals, char* out, std::size_t capacity);

// fixedText as a session's command sends it: a value that rounds to zero
// has no sign ("0.00", never "-0.00", which a scale may take as a fault).
std::string commandValueText(double value, int decimals);

// strtod's reading of a field in the "C" locale: leading blanks, an optional
// sign, then the longest decimal number (digits, a point, an exponent); also
// "inf" and "nan". nullopt when no number starts the text.
std::optional<double> leadingNumber(std::string_view text);

// A finite decimal number that is the whole text: digits, a point, an
// exponent, a leading sign; no blanks, no "inf", "nan" or hex.
std::optional<double> wholeNumber(std::string_view text);

}  // namespace pondrix::text
