/*
 * Holds one listener and calls it under the mutex that setListener also takes, so replacing the
 * listener waits for a report in progress.
 */
#include "service/scales/command_log.h"

namespace pondrix::serve {

void CommandLog::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void CommandLog::report(const std::string& scale, client::Command command, double value, int result,
                        const client::Reading& after) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_) listener_(scale, command, value, result, after);
}

}  // namespace pondrix::serve
