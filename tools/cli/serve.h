// pondrix serve: the scales over HTTP until Ctrl-C or SIGTERM.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

int runServe(const Invocation& invocation);

}  // namespace pondrix::cli
