#include "sim/plain_number.h"

#include "protocol/number_text.h"

namespace pondrix::sim {
namespace {

constexpr std::size_t kLongestNumber = 32;

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos || text.size() > kLongestNumber) return std::nullopt;
  const std::string_view body = text.substr(start);
  if (body.find_first_not_of("+-.0123456789") != std::string_view::npos) return std::nullopt;
  // The library's reading, so the sim and the driver agree on every text.
  return text::wholeNumber(body);
}

}  // namespace pondrix::sim
