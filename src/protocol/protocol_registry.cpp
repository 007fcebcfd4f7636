/*
 * Builds the table of protocols on first use and finds entries in it by exact, case-sensitive
 * name.
 */
#include "protocol/families/family_list.h"
#include "protocol/pondrix_format.h"
#include "protocol/scale_protocol.h"

namespace pondrix {

const std::vector<ProtocolFacts>& knownProtocols() {
  // Initialised once even if threads race here, and unchanged afterwards, so pointers from
  // protocolNamed stay valid until the process exits.
  static const std::vector<ProtocolFacts> all = [] {
    std::vector<ProtocolFacts> protocols;
    protocols.push_back(ProtocolFacts{"pondrix", "Pondrix compatibility format", Framing{}, 9600,
                                      std::chrono::milliseconds(0), makePondrixFormat});
    const std::vector<ProtocolFacts>& families = familyProtocols();
    protocols.insert(protocols.end(), families.begin(), families.end());
    return protocols;
  }();
  return all;
}

const ProtocolFacts* protocolNamed(std::string_view name) {
  for (const ProtocolFacts& facts : knownProtocols())
    if (facts.name == name) return &facts;
  return nullptr;
}

}  // namespace pondrix
