// pondrix weigh: one weight a till may charge for, by the library's sale
// rules, printed once; the exit code says which rule refused it.
#pragma once

#include "cli/invocation.h"

namespace pondrix::cli {

// Exit codes beyond 0, 1 and 2: kSaleExitBase + the pondrix_sale_reason
// (12 moving, 13 settling, 14 below the minimum, 15 over range, 16
// negative, 17 zero, 18 wrong unit). A scale not live is 1, as for every
// command.
constexpr int kSaleExitBase = 10;

int runWeigh(const Invocation& invocation);

}  // namespace pondrix::cli
