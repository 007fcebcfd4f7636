// The NCI general serial protocol (Weigh-Tronix "SCP-01", the ECR protocol of
// NCI, Brecknell and DIVA scales): commands of one letter and CR, answers
// LF ... CR ETX holding an optional weight line and two to four status bytes.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeNciProtocol();
ProtocolFacts nciFacts();

}  // namespace pondrix
