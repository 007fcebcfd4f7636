#include "plain_number.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace pondrix::sim {
namespace {

constexpr std::size_t kLongestNumber = 32;

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos || text.size() > kLongestNumber) return std::nullopt;
  const std::string body(text.substr(start));
  if (body.find_first_not_of("+-.0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(body.c_str(), &end);
  if (end != body.c_str() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace pondrix::sim
