/*
 * Compares two readings by their texts, so a change too small for the decimals shown counts as
 * none.
 */
#include "protocol/reading_values.h"

#include <cstring>

namespace pondrix {

bool ReadingValues::sameAs(const ReadingValues& other) const {
  return std::strcmp(netText, other.netText) == 0 && std::strcmp(tareText, other.tareText) == 0 &&
         std::strcmp(unit, other.unit) == 0 && std::strcmp(status, other.status) == 0;
}

}  // namespace pondrix
