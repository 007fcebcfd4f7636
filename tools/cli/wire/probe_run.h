// `detect --identify` at one line setting: the safe probes in their order,
// the input drained before each so an answer is judged by what it answers.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "cli/wire/family_recogniser.h"
#include "cli/wire/wire_listener.h"

namespace pondrix::cli {

// The family whose probe drew an answer its decoder takes (the first; no
// later probe is sent), with what the answer carried; nullopt when none
// answered. A probe not in safeProbes() or not safe is never written.
std::optional<FamilyHeard> probeFamilies(WireListener& wire,
                                         const std::vector<const ProtocolFacts*>& families,
                                         std::chrono::milliseconds answer);

// Reads and drops what arrives until the line is quiet for a moment, for at
// most limit.
void drainInput(WireListener& wire, std::chrono::milliseconds limit);

}  // namespace pondrix::cli
