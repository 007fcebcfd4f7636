// Why no weight came, from what the line carried: silence, bytes without
// line ends, or lines that are not weight lines. What a technician needs
// to know first when a scale seems dead. The library tells these apart
// (the reading's no_weight) and words them in its last error.
#pragma once

#include <string>

#include "pondrix_session.h"

namespace pondrix::cli {

// After a wait that ended without a weight, one sentence with what to do:
// the library's own for a scale that sent none since the device opened, or
// that the weights stopped.
std::string whyNoWeight(pondrix_scale* scale);

// While no weight line has come: which of those cases the line shows so
// far, as a clause for the waiting monitor ("312 bytes but no CR LF line;
// wrong baud rate or framing?"); empty when the statistics cannot be read.
std::string lineSoFar(pondrix_scale* scale);

}  // namespace pondrix::cli
