/*
 * Calls the single listener with the mutex held, so that listener must not call setListener or
 * report itself.
 */
#include "service/scales/sale_log.h"

namespace pondrix::serve {

void SaleLog::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void SaleLog::report(const std::string& scale, const client::Reading& taken) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_) listener_(scale, taken);
}

}  // namespace pondrix::serve
