#pragma once

#include <optional>
#include <string>

namespace pondrix {

// The fields of the last compatibility-format weight line, as cut; each is
// absent until a line sets it.
struct Measurement {
  std::optional<std::string> tare;
  std::optional<std::string> net;
  std::optional<std::string> unit;
  std::optional<std::string> status;
};

}  // namespace pondrix
