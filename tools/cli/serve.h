// pondrix serve: the scales over HTTP until Ctrl-C or SIGTERM.
#pragma once

#include "invocation.h"

namespace pondrix::cli {

int runServe(const Invocation& invocation);

}  // namespace pondrix::cli
