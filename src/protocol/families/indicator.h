// Continuous "status,mode,value unit" indicators ("ST,GS,+  4.876kg"): sent
// unasked, several lines a second, each ending CR LF; no host commands.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeIndicatorProtocol();
ProtocolFacts indicatorFacts();

}  // namespace pondrix
