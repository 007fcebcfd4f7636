// The NCI general serial protocol (Weigh-Tronix "SCP-01", the ECR protocol of
// NCI, Brecknell and DIVA scales): commands of one letter and CR, answers
// LF ... CR ETX holding an optional weight line and two to four status bytes.
// A weight that is negative, moving or out of range comes as the status
// alone, which decodes as a weight frame with no net text.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeNciProtocol();
ProtocolFacts nciFacts();

}  // namespace pondrix
