// Ctrl-C (and SIGTERM on Linux) ends a running monitor or demo cleanly, so
// the port is always closed through CloseScale.
#pragma once

namespace pondrix::cli {

void watchInterrupts();
bool interrupted();
// Raises the same flag from code: the Windows service's stop request.
void requestStop();

}  // namespace pondrix::cli
