// /metrics in the Prometheus text format: per scale the lines decoded, the
// reconnects, the state and the reading's age; the stream clients and the
// open connections.
#pragma once

#include <string>

#include "service/http/server_counters.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

std::string metricsText(const ScaleHub& hub, const ServerCounters& server);

}  // namespace pondrix::serve
