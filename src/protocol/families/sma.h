// SMA SCP-0499 (levels 1 and 2): LF, a command letter and CR from the host;
// fixed 20-byte weight frames and "about" lines back, each LF ... CR.
// Identify's answer comes a line at a time: each line before END decodes as
// Other with sendNext asking for the next one, and END (or the scale's "?")
// gives the Identification. "?" and "!" to a command are refusals, though
// the scale acknowledges nothing: its readings confirm a command.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeSmaProtocol();
ProtocolFacts smaFacts();

}  // namespace pondrix
