// SMA SCP-0499 (levels 1 and 2): LF, a command letter and CR from the host;
// fixed 20-byte weight frames and "about" lines back, each LF ... CR.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeSmaProtocol();
ProtocolFacts smaFacts();

}  // namespace pondrix
