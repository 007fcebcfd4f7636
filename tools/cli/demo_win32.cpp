// The simulated scale needs pseudo-terminals, which Windows lacks.
#include "cli/demo.h"
#include "cli/user_error.h"

namespace pondrix::cli {

int runDemo() { throw UserError("The demo needs Linux: its simulated scale runs on a pseudo-terminal."); }

}  // namespace pondrix::cli
