#pragma once

#include "decode/measurement_store.h"
#include "protocol/reading_values.h"

namespace pondrix {

// The fields of a compatibility-format weight line as a session reports them.
ReadingValues readingValuesOf(const Measurement& measurement);

}  // namespace pondrix
