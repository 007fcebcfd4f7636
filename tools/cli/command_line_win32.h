// A Windows command line from words: what CreateProcess and a service's
// binary path take, quoted so the C runtime hands the same words back.
#pragma once

#include <string>
#include <vector>

namespace pondrix::cli {

std::string quotedArgument(const std::string& argument);
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments);

// This program's own path ("" when Windows cannot say).
std::string ownProgramPath();

}  // namespace pondrix::cli
