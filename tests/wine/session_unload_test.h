#pragma once

#include <optional>
#include <string>

namespace pondrix::test {

// The child side of the session unload tests; nullopt for another scenario.
std::optional<int> runSessionScenario(const std::string& scenario);

}  // namespace pondrix::test
