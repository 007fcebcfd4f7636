// Every sale taken on a scale, from whichever client: the hub reports each
// one with the reading taken, and a publisher (MQTT's events) listens here.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "client/reading.h"

namespace pondrix::serve {

// Thread safety: report and setListener may be called from any thread; the
// listener runs on the thread that took the sale and must not block.
class SaleLog {
 public:
  using Listener = std::function<void(const std::string& scale, const client::Reading& taken)>;

  // An empty listener stops the reports; once setListener has returned the
  // previous listener is not running.
  void setListener(Listener listener);
  void report(const std::string& scale, const client::Reading& taken);

 private:
  std::mutex mutex_;
  Listener listener_;
};

}  // namespace pondrix::serve
