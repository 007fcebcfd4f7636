#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "decode/measurement_store.h"

namespace pondrix {

class DailyLog;

// Cuts width bytes at position of a NUL-terminated line; a field that would
// start past the text's end fails with "Position is out of range.".
std::string cutField(const unsigned char* line, std::size_t position, std::size_t width);

// What a line turned out to be.
enum class LineKind { Weight, Settings, Identification, Other, Failed };

// Recognises weight, settings and identification lines and stores their
// fields. Runs on the reader thread.
class LineDecoder {
 public:
  // The scale needs a moment after a settings reply before it listens again.
  static constexpr std::chrono::milliseconds kSettingsPause{100};

  // countOutput: where identification counts go (nullptr: nowhere).
  LineDecoder(MeasurementStore& store, DailyLog& log, std::FILE* countOutput = stdout,
              std::chrono::milliseconds settingsPause = kSettingsPause);

  // buffer: kLineBufferSize bytes, zero beyond count. Contains every failure
  // of the line's handling; only a failure to log "parse error" escapes.
  LineKind handleLine(const unsigned char* buffer, std::size_t count);

 private:
  void handleWeight(const unsigned char* line);
  void handleSettings(const unsigned char* line);
  void handleIdentification(const unsigned char* line, std::size_t count);

  MeasurementStore& store_;
  DailyLog& log_;
  std::FILE* countOutput_;
  std::chrono::milliseconds settingsPause_;
};

}  // namespace pondrix
