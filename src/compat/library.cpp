#include "compat/library.h"

#include "unload/unload_context.h"

namespace pondrix {

Library::Library(std::string logDirectory, DeviceOpener opener, std::FILE* countOutput,
                 std::chrono::milliseconds settingsPause)
    : log_(std::move(logDirectory)),
      effects_(decoder_, replies_, log_, countOutput, settingsPause),
      connection_(log_, readingOptions(), std::move(opener)),
      readings_(replies_, texts_, log_),
      commands_(connection_.port(), replies_, texts_, readings_) {}

Library::~Library() {
  try {
    connection_.close(unloadTeardown());
  } catch (...) {
    // Unload lets nothing out.
  }
}

SessionOptions Library::readingOptions() {
  SessionOptions options;
  options.decoder = &decoder_;
  options.onFrame = [this](const unsigned char* frame, std::size_t count, const DecodedFrame& decoded) {
    effects_.onFrame(frame, count, decoded);
  };
  return options;
}

}  // namespace pondrix
