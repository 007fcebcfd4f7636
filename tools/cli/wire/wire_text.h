// How the raw monitor writes bytes and names lines: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "cli/wire/wire_listener.h"

namespace pondrix::cli {

// Printable ASCII as is; CR, LF and TAB as \r \n \t; a backslash and a
// double quote escaped; every other byte \xHH. Any bytes give ASCII text.
std::string escapedBytes(std::string_view bytes);
// "3D 2B 20 0D 0A": two hex digits a byte, one space between.
std::string hexBytes(std::string_view bytes);
// "weight line", "settings reply", "identification reply", "undecodable", "overlong"
const char* wireLineName(WireLineKind kind);

}  // namespace pondrix::cli
