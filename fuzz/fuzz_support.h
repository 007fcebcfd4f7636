// Shared by the fuzz targets: a cursor over the fuzzer's bytes and a check
// that stops the run with a message, so a broken property is a finding just
// like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/daily_log.h"

namespace pondrix::fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define PONDRIX_FUZZ_CHECK(condition, detail)                      \
  do {                                                             \
    if (!(condition)) ::pondrix::fuzz::fail(#condition, (detail)); \
  } while (0)

// Reads the input front to back; past its end every read gives zeros.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::size_t remaining() const { return empty() ? 0 : size_ - position_; }

  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }

  // Up to count bytes (fewer at the end of the input).
  std::string bytes(std::size_t count) {
    const std::size_t taken = count < remaining() ? count : remaining();
    std::string out(reinterpret_cast<const char*>(data_ + position_), taken);
    position_ += taken;
    return out;
  }

  // The raw bit pattern, so NaNs, infinities and subnormals all occur.
  double rawDouble() {
    std::uint8_t raw[sizeof(double)] = {};
    for (std::uint8_t& b : raw) b = byte();
    double value = 0;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Printable form of bytes for a failure message.
inline std::string escaped(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

// Where the decoder's printed counts go: nowhere.
inline std::FILE* discardedOutput() {
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  return sink;
}

// A log that cannot open its file: every message is still formatted, and
// the run does not fill a disk.
inline DailyLog& unwritableLog() {
  static DailyLog log("/nonexistent-pondrix-fuzz/");
  return log;
}

}  // namespace pondrix::fuzz
