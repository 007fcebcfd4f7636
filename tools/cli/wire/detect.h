// `pondrix detect [DEVICE...]`: which port a scale is on and at which baud
// rate, by listening on every port (or those given) at once.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

int runDetect(const Invocation& invocation);

}  // namespace pondrix::cli
