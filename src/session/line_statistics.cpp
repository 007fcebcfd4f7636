/*
 * Counts undecodable lines and keeps the last as bounded printable text, built before the lock is
 * taken. The count is read without the lock, so count and last may describe different lines.
 */
#include "session/line_statistics.h"

namespace pondrix {

void UndecodableLines::record(const unsigned char* line, std::size_t count) {
  std::string text = printableText(line, count, kKeptText);
  std::lock_guard<std::mutex> hold(lock_);
  last_ = std::move(text);
  count_.fetch_add(1, std::memory_order_relaxed);
}

std::string UndecodableLines::last() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_;
}

std::string printableText(const unsigned char* bytes, std::size_t count, std::size_t most) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = bytes[i];
    // The backslash is escaped too, so each one in the result starts an escape.
    const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
    // With most at 63 and 60 characters kept, an escape would reach 64, so the text ends at 60.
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
