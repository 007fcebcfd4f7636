#include "session/line_statistics.h"

namespace pondrix {

void LineStatistics::record(LineKind kind, const unsigned char* line, std::size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  ++counts_.lines;
  switch (kind) {
    case LineKind::Weight: ++counts_.weight; return;
    case LineKind::Settings: ++counts_.settings; return;
    case LineKind::Identification: ++counts_.identification; return;
    case LineKind::Other:
    case LineKind::Failed: break;
  }
  ++counts_.undecodable;
  counts_.lastUndecodable = printableText(line, count, kKeptText);
}

LineCounts LineStatistics::counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

std::string printableText(const unsigned char* bytes, std::size_t count, std::size_t most) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = bytes[i];
    const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
    if (text.size() + (plain ? 1 : 4) > most) break;
    if (plain) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

}  // namespace pondrix
