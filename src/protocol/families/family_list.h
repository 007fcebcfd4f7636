// The scale families beyond the compatibility format, in the order hosts
// see them listed: SMA, NCI, 8217, MT-SICS, the continuous indicators, A&D.
#pragma once

#include <vector>

#include "protocol/scale_protocol.h"

namespace pondrix {

// Built once on first use; safe to call from any thread.
const std::vector<ProtocolFacts>& familyProtocols();

}  // namespace pondrix
