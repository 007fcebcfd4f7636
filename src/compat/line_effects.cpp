#include "compat/line_effects.h"

#include <string>
#include <thread>

#include "compat/latest_replies.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/pondrix_format.h"

namespace pondrix {

LineEffects::LineEffects(const PondrixFormat& format, LatestReplies& replies, DailyLog& log,
                         std::FILE* countOutput, std::chrono::milliseconds settingsPause)
    : format_(format),
      replies_(replies),
      log_(log),
      countOutput_(countOutput),
      settingsPause_(settingsPause) {}

void LineEffects::onFrame(const unsigned char*, std::size_t count, const DecodedFrame& decoded) {
  try {
    keep(count, decoded);
    logLine();
  } catch (...) {
    log_.log(msg::kParseError);
  }
}

// The log's line follows what the line changed, as it always has.
void LineEffects::keep(std::size_t count, const DecodedFrame& decoded) {
  switch (decoded.kind) {
    case DecodedFrame::Kind::Weight: replies_.setWeight(decoded.weight); break;
    case DecodedFrame::Kind::Settings:
      std::this_thread::sleep_for(settingsPause_);
      replies_.setSettings(decoded.settings);
      break;
    case DecodedFrame::Kind::Identification:
      // Hosts of the compatibility functions rely on this count on their output.
      if (countOutput_ != nullptr) {
        std::fprintf(countOutput_, "%u\n", static_cast<unsigned>(count));
        std::fflush(countOutput_);
      }
      if (!decoded.identification.empty()) replies_.setIdentification(decoded.identification);
      break;
    default:
      // A weight line cut short still replaced the fields it had.
      if (format_.cutShort()) replies_.setWeight(readingValuesOf(format_.fields()));
      break;
  }
}

// Built only when it is written: a reader without a log allocates nothing per line.
void LineEffects::logLine() {
  if (!log_.enabled()) return;
  const std::string text = format_.logLine();
  if (!text.empty()) log_.log(text);
}

}  // namespace pondrix
