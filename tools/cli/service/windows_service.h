// `pondrix service`: pondrix serve as a Windows service (the service
// control manager's install, start, stop, status and uninstall, and the
// entry it starts). Other systems run serve under their own service manager
// (systemd's unit on Linux) and have no such command.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

// Whether `pondrix service` exists here.
bool serviceCommandSupported();

// Runs the action; throws UserError with a sentence when it cannot.
int runServiceCommand(const Invocation& invocation);

}  // namespace pondrix::cli
