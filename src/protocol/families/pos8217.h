// The "8217" weight-only POS protocol (Mettler Toledo 8217/8213, Brecknell
// "8213/SCP03", "SASI"): single command letters with no terminator, which
// act the moment they arrive; answers STX ... CR with a bare weight or '?'
// and one status byte.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makePos8217Protocol();
ProtocolFacts pos8217Facts();

}  // namespace pondrix
