#pragma once

#include <string>

namespace pondrix::test {

// The child side of the unload tests; returns the child's exit code.
int runChildScenario(const std::string& scenario);

}  // namespace pondrix::test
