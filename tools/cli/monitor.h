// `pondrix monitor`: readings until Ctrl-C or --duration; --once for one.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

int runMonitor(const Invocation& invocation);

}  // namespace pondrix::cli
