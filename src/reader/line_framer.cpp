#include "reader/line_framer.h"

#include <algorithm>
#include <cstring>

#include "protocol/line.h"

namespace pondrix {
namespace {

// One byte of the buffer always stays zero after the stored ones.
constexpr std::size_t kMaxLineCount = kLineBufferSize - 1;

}  // namespace

LineFramer::LineFramer() : LineFramer(FrameRule{}, End::LastByteDropped) {}

LineFramer::LineFramer(const FrameRule& rule, End end)
    : buffer_(kLineBufferSize, 0),
      end_(rule.end.empty() ? std::string_view("\r\n") : rule.end),
      soloBytes_(rule.soloBytes),
      keepLastEndByte_(end == End::KeptWhole) {
  for (const char byte : end_) special_[static_cast<unsigned char>(byte)] = true;
  for (const char byte : soloBytes_) special_[static_cast<unsigned char>(byte)] = true;
}

// A plain byte leaves no part of the end sequence matched, cannot be a
// solo frame, and only extends the line while it has room.
std::size_t LineFramer::extendLine(const unsigned char* bytes, std::size_t size) {
  if (discarding_) return 0;
  const std::size_t room = std::min(size, kMaxLineCount - count_);
  std::size_t plain = 0;
  while (plain < room && !special_[bytes[plain]]) ++plain;
  if (plain == 0) return 0;
  std::memcpy(buffer_.data() + count_, bytes, plain);
  count_ += plain;
  matched_ = 0;
  return plain;
}

// Whether byte completes the end sequence; tracks how much of it the
// latest bytes match. An end whose first byte recurs later in it (none
// does) would need a longer memory.
bool LineFramer::endsFrame(unsigned char byte) {
  if (matched_ + 1 == end_.size() && byte == static_cast<unsigned char>(end_.back())) {
    matched_ = 0;
    return true;
  }
  if (byte == static_cast<unsigned char>(end_[matched_])) {
    ++matched_;
  } else {
    matched_ = byte == static_cast<unsigned char>(end_[0]) ? 1 : 0;
  }
  return false;
}

bool LineFramer::push(unsigned char byte) {
  if (endsFrame(byte)) {
    if (discarding_) {
      discarding_ = false;
      clear();
      return false;
    }
    if (!keepLastEndByte_) return true;
    if (count_ < kMaxLineCount) {
      buffer_[count_++] = byte;
      return true;
    }
    clear();
    ++overlongRuns_;
    return false;
  }
  if (discarding_) return false;
  if (count_ == 0 && matched_ == 0 && soloBytes_.find(static_cast<char>(byte)) != std::string::npos) {
    buffer_[count_++] = byte;
    return true;
  }
  if (count_ == kMaxLineCount) {
    startDiscarding();
    return false;
  }
  buffer_[count_++] = byte;
  return false;
}

// The end sequence's progress carries on: the discarded run ends at the
// next end, wherever it started.
void LineFramer::startDiscarding() {
  const std::size_t matched = matched_;
  clear();
  matched_ = matched;
  discarding_ = true;
  ++overlongRuns_;
}

void LineFramer::reset() {
  clear();
  discarding_ = false;
}

void LineFramer::clear() {
  std::memset(buffer_.data(), 0, count_);
  count_ = 0;
  matched_ = 0;
}

}  // namespace pondrix
