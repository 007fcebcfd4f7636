#pragma once

#include <optional>
#include <string_view>

namespace pondrix::sim {

// A whole text as a number: optional blanks, then digits with an optional
// sign and point, nothing after. nullopt for anything else.
std::optional<double> parseNumber(std::string_view text);

}  // namespace pondrix::sim
