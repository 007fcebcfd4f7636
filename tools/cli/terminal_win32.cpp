#include <io.h>
#include <stdio.h>

#include "terminal.h"

namespace pondrix::cli {

bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace pondrix::cli
