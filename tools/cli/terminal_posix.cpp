#include <unistd.h>

#include "terminal.h"

namespace pondrix::cli {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace pondrix::cli
