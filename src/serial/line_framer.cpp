/*
 * Collects bytes until CR LF and drops the LF without storing it; a lone CR or LF counts as data.
 * After push returns true the caller must call clear(), or the next line is appended to this one.
 */
#include "serial/line_framer.h"

#include <cstring>

#include "protocol/line.h"

namespace pondrix {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
// One byte of the buffer always stays zero after the stored ones.
constexpr std::size_t kMaxLineCount = kLineBufferSize - 1;

}  // namespace

LineFramer::LineFramer() : buffer_(kLineBufferSize, 0) {}

bool LineFramer::push(unsigned char byte) {
  if (previous_ == kCr && byte == kLf) {
    previous_ = 0;
    if (!discarding_) return true;
    discarding_ = false;
    clear();
    return false;
  }
  previous_ = byte;
  if (discarding_) return false;
  if (count_ == kMaxLineCount) {
    clear();
    // clear() zeroed previous_; if this byte is a CR, an LF right after it must still end the
    // discarded run.
    previous_ = byte;
    discarding_ = true;
    ++overlongRuns_;
    return false;
  }
  buffer_[count_++] = byte;
  return false;
}

void LineFramer::reset() {
  clear();
  discarding_ = false;
}

void LineFramer::clear() {
  std::memset(buffer_.data(), 0, count_);
  count_ = 0;
  previous_ = 0;
}

}  // namespace pondrix
