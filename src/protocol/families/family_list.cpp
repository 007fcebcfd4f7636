/*
 * Collects the facts of each family in one static vector that callers share by reference; a new
 * family needs its include and an entry at its place in the order.
 */
#include "protocol/families/family_list.h"

#include "protocol/families/ad.h"
#include "protocol/families/indicator.h"
#include "protocol/families/mt_sics.h"
#include "protocol/families/nci.h"
#include "protocol/families/pos8217.h"
#include "protocol/families/sma.h"

namespace pondrix {

const std::vector<ProtocolFacts>& familyProtocols() {
  static const std::vector<ProtocolFacts> families = {smaFacts(),    nciFacts(),       pos8217Facts(),
                                                      mtSicsFacts(), indicatorFacts(), adFacts()};
  return families;
}

}  // namespace pondrix
