// Whether a reading may be sold, as every front end says it: the reason's
// word ("settling", "not_returned_to_zero"), its sentence, and the JSON
// {"ready", "reason", "text"} the service and `pondrix weigh --json` give.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "client/reading.h"
#include "pondrix_session.h"

namespace pondrix::client {

// What a sale-ready wait or a take came to: a pondrix_error (0 when the
// weight is sale-ready, or was taken), a pondrix_sale_reason and the
// reading judged.
struct SaleResult {
  int error = PONDRIX_ERR_CLOSED;
  int reason = PONDRIX_SALE_NOT_LIVE;
  Reading reading;
};

// The reason's constant name without its prefix, in lower case:
// "ready", "moving", "not_returned_to_zero"; "unknown" for a newer one.
std::string saleReasonWord(int reason);

// {"ready": reason is READY, "reason": saleReasonWord, "text": the
// library's sentence}.
nlohmann::json saleJson(int reason);

}  // namespace pondrix::client
