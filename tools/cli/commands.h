// The one-shot commands: zero, force-zero, tare, pretare, calibrate,
// zero-point, settings, id.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

int runCommand(const Invocation& invocation);

}  // namespace pondrix::cli
