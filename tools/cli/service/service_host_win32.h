// `pondrix service run`: the process the service control manager starts.
// It runs pondrix serve with its output in the service's log and reports
// its state to the manager.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

// Returns when the service has stopped; throws UserError when started from
// a console rather than by the service control manager.
int runAsService(const Invocation& invocation);

}  // namespace pondrix::cli
