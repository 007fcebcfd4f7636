#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace pondrix {

class DailyLog;
class LatestReplies;
class PondrixFormat;
struct DecodedFrame;

// What each line the session's reader decoded does for the compatibility
// functions, on the reader thread: the replies they answer from, the daily
// log's line for it, the identification count on the host's output, and the
// scale's pause after a settings reply.
class LineEffects {
 public:
  // The scale needs a moment after a settings reply before it listens again.
  static constexpr std::chrono::milliseconds kSettingsPause{100};

  // countOutput: where identification counts go (nullptr: nowhere).
  LineEffects(const PondrixFormat& format, LatestReplies& replies, DailyLog& log,
              std::FILE* countOutput = stdout, std::chrono::milliseconds settingsPause = kSettingsPause);

  // frame, count: the line as framed, without its LF. Contains every failure
  // of the line's handling; only a failure to log "parse error" escapes.
  void onFrame(const unsigned char* frame, std::size_t count, const DecodedFrame& decoded);

 private:
  void keep(std::size_t count, const DecodedFrame& decoded);
  void logLine();

  const PondrixFormat& format_;
  LatestReplies& replies_;
  DailyLog& log_;
  std::FILE* countOutput_;
  std::chrono::milliseconds settingsPause_;
};

}  // namespace pondrix
