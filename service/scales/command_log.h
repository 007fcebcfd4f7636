// Every command sent to a scale, from whichever client (HTTP or MQTT), as
// the service's own log: the hub reports each one after sending it, and a
// publisher (MQTT's events) listens here.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "client/reading.h"
#include "client/scale_commands.h"

namespace pondrix::serve {

// Thread safety: report and setListener may be called from any thread; the
// listener runs on the thread that sent the command and must not block.
class CommandLog {
 public:
  using Listener = std::function<void(const std::string& scale, client::Command command, double value,
                                      int result, const client::Reading& after)>;

  // An empty listener stops the reports; once setListener has returned the
  // previous listener is not running.
  void setListener(Listener listener);
  void report(const std::string& scale, client::Command command, double value, int result,
              const client::Reading& after);

 private:
  std::mutex mutex_;
  Listener listener_;
};

}  // namespace pondrix::serve
