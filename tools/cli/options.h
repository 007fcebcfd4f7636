// The command line: subcommands, their options, and the checks that turn
// typed text into an Invocation.
#pragma once

#include <variant>

#include "cli/invocation.h"

namespace pondrix::cli {

// An Invocation to run, or the exit code when parsing already finished the
// run (help printed, or a usage error reported on stderr).
std::variant<Invocation, int> parseCommandLine(int argc, const char* const* argv);

}  // namespace pondrix::cli
