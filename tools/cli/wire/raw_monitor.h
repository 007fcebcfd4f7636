// `pondrix monitor --raw`: every read as it arrives, timestamped, and each
// line the library's decoder cut from them, with what it made of it.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

int runRawMonitor(const Invocation& invocation);

}  // namespace pondrix::cli
