// Lines as the reader hands them (any bytes, count 0-255, zero-filled
// buffer) into the decoder and what the compatibility functions keep of
// them, then every reading on that.
// Input: records of [count][count bytes], as many as fit.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "compat/readings.h"
#include "compat/text_pool.h"
#include "fuzz_support.h"
#include "log/daily_log.h"
#include "protocol/command_builder.h"
#include "protocol/line.h"
#include "protocol/pondrix_format.h"
#include "protocol/value_text.h"

namespace {

using pondrix::fuzz::discardedOutput;
using pondrix::fuzz::unwritableLog;

using pondrix::fuzz::escaped;

// Counts the CR but not the LF: 2 for "=+", 7 tare, 1 space, 8 net, 2 unit, 1 space, 5 status, 3
// spaces and the CR make 30.
constexpr std::size_t kWeightLineCount = 30;
using pondrix::kValueTextMax;

bool isCleanWeightLine(const std::array<unsigned char, pondrix::kLineBufferSize>& buffer, std::size_t count) {
  return count == kWeightLineCount && buffer[0] == '=' && buffer[1] == '+' &&
         std::memchr(buffer.data(), 0, kWeightLineCount) == nullptr;
}

// Does no bounds check, so position + width must stay inside the line buffer. The explicit width
// keeps NUL bytes in the copy.
std::string bytesAt(const unsigned char* line, std::size_t position, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(line) + position, width);
}

// A weight line without NUL is stored field by field, as received.
void checkStoredFields(const pondrix::PondrixFormat& format, const unsigned char* line) {
  const pondrix::Measurement now = format.fields();
  const std::string shown = escaped(bytesAt(line, 0, kWeightLineCount));
  // The positions follow from the widths: the tare fills bytes 2 to 8, a space sits at 9, the net
  // fills 10 to 17, the unit 18 and 19, a space sits at 20, and the status fills 21 to 25.
  PONDRIX_FUZZ_CHECK(now.tare == bytesAt(line, 2, 7), shown);
  PONDRIX_FUZZ_CHECK(now.net == bytesAt(line, 10, 8), shown);
  PONDRIX_FUZZ_CHECK(now.unit == bytesAt(line, 18, 2), shown);
  PONDRIX_FUZZ_CHECK(now.status == bytesAt(line, 21, 5), shown);
}

void checkReadings(pondrix::Readings& readings, const pondrix::LatestReplies& store) {
  // A null result is accepted and skipped; only a text that is handed out has a length to keep.
  if (const char* weight = readings.stringWeight()) {
    const std::string text(weight);
    PONDRIX_FUZZ_CHECK(text == "--UL--" || text == "--OL--" || text.size() <= kValueTextMax, escaped(text));
  }
  const int decimals = readings.pointNumber();
  PONDRIX_FUZZ_CHECK(decimals >= 0 && decimals <= 7, std::to_string(decimals));
  if (const char* tare = readings.tareValue()) {
    PONDRIX_FUZZ_CHECK(std::strlen(tare) <= kValueTextMax, escaped(tare));
  }
  if (const char* unit = readings.weightUnit()) {
    // strlen stops at the first NUL, so a unit with a NUL inside it fails here too.
    PONDRIX_FUZZ_CHECK(std::strlen(unit) == 2, escaped(unit));
  }
  // Position 4 holds one character: stable, under and over exclude each other.
  const int flags = readings.isZero() + readings.isTare() + readings.isStable() + readings.isUnderRange() +
                    readings.isOverRange();
  // Zero and tare may both be set beside one of those three, so the sum reaches at most 1 + 1 + 1.
  PONDRIX_FUZZ_CHECK(flags <= 3, std::to_string(flags));
  if (const std::optional<std::string> code = store.identification()) {
    PONDRIX_FUZZ_CHECK(code->size() == 7, escaped(*code));
  }
  const std::string settings = pondrix::settingsCommand(store.settings());
  PONDRIX_FUZZ_CHECK(settings.size() < pondrix::command::kBufferSize, escaped(settings));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // These objects live for the whole input, so each line meets the state its predecessors left
  // behind.
  pondrix::PondrixFormat format;
  pondrix::LatestReplies store;
  pondrix::TextPool texts;
  pondrix::LineEffects effects(format, store, unwritableLog(), discardedOutput(),
                               std::chrono::milliseconds(0));
  pondrix::Readings readings(store, texts, unwritableLog());

  pondrix::fuzz::ByteCursor input(data, size);
  while (!input.empty()) {
    // A fresh zeroed buffer for each record keeps the tail of a longer earlier line from showing
    // up behind a shorter one.
    std::array<unsigned char, pondrix::kLineBufferSize> buffer{};
    // The last record may be cut short: a count of 30 with 12 bytes left gives a line of 12.
    // Everything below therefore uses line.size(), not the count byte.
    const std::string line = input.bytes(input.byte());
    std::memcpy(buffer.data(), line.data(), line.size());
    // The decode is an argument, so it has finished before onFrame starts.
    effects.onFrame(buffer.data(), line.size(), format.decode(buffer.data(), line.size()));
    if (isCleanWeightLine(buffer, line.size())) checkStoredFields(format, buffer.data());
    checkReadings(readings, store);
  }
  return 0;
}
