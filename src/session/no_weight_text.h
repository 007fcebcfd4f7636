// What a session says when no weight line has come since its device opened:
// silence, bytes that never end a line, or lines that are not weight lines,
// each with where to look next. The one wording of these faults: the
// library's errors carry it, and the tools show those errors.
#pragma once

#include <cstdint>
#include <string>

#include "session/session_snapshot.h"

namespace pondrix {

// What the device sent since it last opened.
struct ArrivalSinceOpen {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::string lastUndecodable;  // printable, as UndecodableLines keeps it
};

// One sentence for why (not None) on device, ending in what to do.
std::string noWeightSentence(NoWeight why, const std::string& device, const ArrivalSinceOpen& seen);

}  // namespace pondrix
