// pondrix serve: the scales over HTTP until Ctrl-C or SIGTERM.
#pragma once

#include <functional>

#include "cli/invocation.h"

namespace pondrix::cli {

// listening runs once the scales are open and the address is taken, so a
// service manager hears "running" only of a serve that can be reached.
int runServe(const Invocation& invocation, const std::function<void()>& listening = {});

}  // namespace pondrix::cli
