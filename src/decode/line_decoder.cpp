#include "decode/line_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/line.h"
#include "protocol/weight_line.h"

namespace pondrix {
namespace {

constexpr std::size_t kCodePos = 4;
constexpr std::size_t kCodeWidth = 7;
// A reply must reach past the code's last position to carry a new code.
constexpr std::size_t kMinCodeLineCount = 11;

bool isWeightLine(const unsigned char* line, std::size_t count) {
  return count == weight_line::kCount && line[0] == '=' && line[1] == '+';
}

std::string cutWeightField(const unsigned char* line, weight_line::Field field) {
  return cutField(line, field.position, field.width);
}

}  // namespace

std::string cutField(const unsigned char* line, std::size_t position, std::size_t width) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(line), kLineBufferSize);
  if (position > length) throw std::out_of_range(msg::kOutOfRange);
  const std::size_t taken = std::min(width, length - position);
  return std::string(reinterpret_cast<const char*>(line) + position, taken);
}

LineDecoder::LineDecoder(MeasurementStore& store, DailyLog& log, std::FILE* countOutput,
                         std::chrono::milliseconds settingsPause)
    : store_(store), log_(log), countOutput_(countOutput), settingsPause_(settingsPause) {}

// The first bytes differ, so at most one kind matches.
LineKind LineDecoder::handleLine(const unsigned char* buffer, std::size_t count) {
  try {
    if (isWeightLine(buffer, count)) {
      handleWeight(buffer);
      return LineKind::Weight;
    }
    if (buffer[0] == 'L') {
      handleSettings(buffer);
      return LineKind::Settings;
    }
    if (buffer[0] == 'C') {
      handleIdentification(buffer, count);
      return LineKind::Identification;
    }
    return LineKind::Other;
  } catch (...) {
    log_.log(msg::kParseError);
    return LineKind::Failed;
  }
}

// The fields go into the store together. A line that ends early (a NUL
// inside it) still stores the fields cut before the one that failed, as
// hosts have always seen it; the rest keep the previous line's values.
void LineDecoder::handleWeight(const unsigned char* line) {
  Measurement cut;
  try {
    cut.tare = cutWeightField(line, weight_line::kTare);
    cut.net = cutWeightField(line, weight_line::kNet);
    cut.status = cutWeightField(line, weight_line::kStatus);
    cut.unit = cutWeightField(line, weight_line::kUnit);
  } catch (...) {
    store_.setWeightFields(cut);
    throw;
  }
  store_.setWeightFields(cut);
  // Built only when it is written: a session without a log allocates nothing per line.
  if (log_.enabled())
    log_.log(std::string(msg::kParsedNet) + *cut.net + msg::kParsedTare + *cut.tare + msg::kParsedUnit +
             *cut.unit);
}

// Positions past the line's end read as NUL in the zero-filled buffer, which
// leaves those fields empty.
void LineDecoder::handleSettings(const unsigned char* line) {
  std::this_thread::sleep_for(settingsPause_);
  SettingsRecord record;
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsLayout[i];
    std::memcpy(record.fields[i].data(), line + field.position, field.width);
  }
  store_.setSettings(record);
}

void LineDecoder::handleIdentification(const unsigned char* line, std::size_t count) {
  // Hosts of the compatibility functions rely on this count on their output.
  if (countOutput_ != nullptr) {
    std::fprintf(countOutput_, "%u\n", static_cast<unsigned>(count));
    std::fflush(countOutput_);
  }
  if (count >= kMinCodeLineCount) {
    store_.setIdentification(std::string(reinterpret_cast<const char*>(line) + kCodePos, kCodeWidth));
  }
  const std::string code = store_.identification().value_or(std::string());
  // The code is logged as text: a NUL among its raw bytes ends it there.
  log_.log(std::string(msg::kInternalCode) + code.c_str());
}

}  // namespace pondrix
