// Every command sent to a scale, from whichever client (HTTP or MQTT), as
// an event for the publishers: a scale source that hands each command on
// to the real one and reports it afterwards.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "service/scales/scale_source.h"

namespace pondrix::mqtt {

// Thread safety: report and setListener may be called from any thread; the
// listener runs on the thread that sent the command and must not block.
class CommandEvents {
 public:
  using Listener = std::function<void(const std::string& scale, serve::Command command, double value,
                                      int result, const serve::Snapshot& after)>;

  // An empty listener stops the reports; once setListener has returned the
  // previous listener is not running.
  void setListener(Listener listener);
  void report(const std::string& scale, serve::Command command, double value, int result,
              const serve::Snapshot& after);

 private:
  std::mutex mutex_;
  Listener listener_;
};

// source, with its commands reported to events under the scale's name.
// events must outlive the returned source.
std::unique_ptr<serve::ScaleSource> reportCommands(const std::string& scale,
                                                   std::unique_ptr<serve::ScaleSource> source,
                                                   CommandEvents& events);

}  // namespace pondrix::mqtt
