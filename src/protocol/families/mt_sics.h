// MT-SICS levels 0 and 1 (Mettler Toledo balances, terminals and weigh
// modules): commands and answers are lines ending CR LF; an answer names
// its command, then a status token, then data, separated by blanks.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeMtSicsProtocol();
ProtocolFacts mtSicsFacts();

}  // namespace pondrix
