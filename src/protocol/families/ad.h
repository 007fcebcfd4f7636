// A&D's standard format (A&D balances and scales): "ST,+00123.45  g" lines
// ending CR LF, streamed or answering Q; commands end CR LF and, with the
// "AK, error code" setting on, are answered with ACK or EC,Exx.
#pragma once

#include <memory>

#include "protocol/scale_protocol.h"

namespace pondrix {

std::unique_ptr<ScaleProtocol> makeAdProtocol();
ProtocolFacts adFacts();

}  // namespace pondrix
