#include "sim/family_dialect.h"

namespace pondrix::sim {

const std::vector<std::string_view>& protocolNames() {
  static const std::vector<std::string_view> names = {"pondrix", "sma",       "nci", "8217",
                                                      "mt-sics", "indicator", "ad"};
  return names;
}

// The 8217 protocol is 7E1 wherever it is documented; the others are
// 8N1 where a default is known, and 8N1 is the first guess where not.
Framing defaultFraming(std::string_view protocol) {
  if (protocol == "8217") return Framing{7, 'E', 1};
  return Framing{};
}

std::unique_ptr<Dialect> makeDialect(std::string_view protocol, const DialectConfig& config) {
  if (protocol == "sma") return makeSmaDialect(config);
  if (protocol == "nci") return makeNciDialect(config);
  if (protocol == "8217") return make8217Dialect(config);
  if (protocol == "mt-sics") return makeSicsDialect(config);
  if (protocol == "indicator") return makeIndicatorDialect(config);
  if (protocol == "ad") return makeAdDialect(config);
  return nullptr;
}

}  // namespace pondrix::sim
