/*
 * Cuts a growing byte stream into whole commands and counts them by head. feed appends to buffer_
 * and asks matchCommand about the bytes at the current offset: a whole command is counted and
 * skipped, an unfinished one stays buffered for the next feed, and anything else sets error_. Once
 * error_ is set, later calls still buffer bytes but parse nothing more. matchCommand settles the
 * fixed commands itself and passes those with a value or settings to matchValue and matchSettings,
 * which report a length and leave the head to it.
 */
#include "support/command_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "api/value_text.h"
#include "decode/settings_record.h"

namespace pondrix::reliability {
namespace {

constexpr std::string_view kEnd = "\r\n";
constexpr std::array<std::string_view, 5> kFixed = {"Z4", "Z5", "T3", "GETALL", "JCAL0:"};
constexpr std::string_view kIdentify = "CNT:";
// Four head bytes, two bytes accepted whatever they hold, then CR LF.
constexpr std::size_t kIdentifyLength = 8;

// Compares over the shorter of the two lengths, so a partial command also matches: "Z" passes
// against "Z4" CR LF, and empty input passes against anything. Callers must check the size before
// they treat a match as complete.
bool startsWith(std::string_view bytes, std::string_view head) {
  return bytes.substr(0, head.size()) == head.substr(0, std::min(head.size(), bytes.size()));
}

std::string escaped(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (const char c : bytes) {
    // Without the unsigned cast a byte above 0x7f could be negative and print as more than two hex
    // digits, overrunning the four characters planned for it.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace

CommandStream::CommandStream(std::vector<std::string> settingsFields) : settingsFields_(std::move(settingsFields)) {}

void CommandStream::feed(std::string_view bytes) {
  buffer_ += bytes;
  std::size_t used = 0;
  while (error_.empty() && used < buffer_.size()) {
    std::string head;
    std::size_t length = 0;
    const std::string_view rest = std::string_view(buffer_).substr(used);
    const Match match = matchCommand(rest, head, length);
    if (match == Match::NeedMore) break;
    if (match == Match::No) {
      error_ = "malformed command at " + escaped(rest.substr(0, 80));
      break;
    }
    ++counts_[head];
    used += length;
  }
  // Erased once after the loop because rest is a view into buffer_. After an error the malformed
  // bytes stay at the front and count as pending.
  buffer_.erase(0, used);
}

std::size_t CommandStream::count(const std::string& head) const {
  const auto found = counts_.find(head);
  return found == counts_.end() ? 0 : found->second;
}

CommandStream::Match CommandStream::matchCommand(std::string_view bytes, std::string& head,
                                                 std::size_t& length) const {
  for (const std::string_view fixed : kFixed) {
    const std::string whole = std::string(fixed) + std::string(kEnd);
    if (!startsWith(bytes, whole)) continue;
    // "Z" could still become Z4 or Z5; the first candidate answers NeedMore, which is right for
    // both.
    if (bytes.size() < whole.size()) return Match::NeedMore;
    head = fixed;
    length = whole.size();
    return Match::Whole;
  }
  if (startsWith(bytes, kIdentify)) {
    if (bytes.size() < kIdentifyLength) return Match::NeedMore;
    if (bytes.substr(kIdentifyLength - kEnd.size(), kEnd.size()) != kEnd) return Match::No;
    head = kIdentify;
    length = kIdentifyLength;
    return Match::Whole;
  }
  for (const std::string_view valueHead : {std::string_view("pTARE:"), std::string_view("KCAL:")}) {
    if (!startsWith(bytes, valueHead)) continue;
    const Match match = matchValue(bytes, valueHead, length);
    if (match == Match::Whole) head = valueHead;
    return match;
  }
  if (startsWith(bytes, "SETALL:")) {
    const Match match = matchSettings(bytes, length);
    if (match == Match::Whole) head = "SETALL:";
    return match;
  }
  return Match::No;
}

// head, one to nine characters of a number, "#" CR LF.
CommandStream::Match CommandStream::matchValue(std::string_view bytes, std::string_view head,
                                               std::size_t& length) const {
  if (bytes.size() <= head.size()) return Match::NeedMore;
  std::size_t at = head.size();
  // Takes one character more than the limit: with nine allowed, a tenth is still consumed, so
  // digits becomes 10 and the check below rejects it.
  while (at < bytes.size() && at - head.size() <= kValueTextMax &&
         std::string_view("-0123456789.").find(bytes[at]) != std::string_view::npos) {
    ++at;
  }
  const std::size_t digits = at - head.size();
  if (digits > kValueTextMax) return Match::No;
  const std::string_view tail = "#\r\n";
  // Fails as early as the bytes allow: "12#" waits for CR LF, "12x" is malformed at once, and "12"
  // alone waits because an empty rest matches any tail.
  if (bytes.size() < at + tail.size()) return startsWith(bytes.substr(at), tail) ? Match::NeedMore : Match::No;
  if (digits == 0 || bytes.substr(at, tail.size()) != tail) return Match::No;
  length = at + tail.size();
  return Match::Whole;
}

// "SETALL:", seventeen fields each with its '#' (all empty or all as last
// replied, never a mix), the XOR check byte, "#" CR LF.
CommandStream::Match CommandStream::matchSettings(std::string_view bytes, std::size_t& length) const {
  const std::string empty = "SETALL:" + std::string(kSettingsFieldCount, '#');
  std::string replied = "SETALL:";
  for (const std::string& field : settingsFields_) replied += field + "#";
  // While the bytes fit both bodies the first one answers NeedMore; once they differ, startsWith
  // rules out the wrong one.
  for (const std::string& body : {empty, replied}) {
    if (!startsWith(bytes, body)) continue;
    const std::size_t whole = body.size() + 1 + 3;
    if (bytes.size() < whole) {
      if (bytes.size() <= body.size()) return Match::NeedMore;
      return startsWith(bytes.substr(body.size() + 1), "#\r\n") ? Match::NeedMore : Match::No;
    }
    // The XOR covers the head and the '#' signs too. For the empty body the seventeen '#' reduce
    // to a single 0x23 and the check byte is 0x1a.
    unsigned char check = 0;
    for (const char c : body) check ^= static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(bytes[body.size()]) != check) return Match::No;
    if (bytes.substr(body.size() + 1, 3) != "#\r\n") return Match::No;
    length = whole;
    return Match::Whole;
  }
  return Match::No;
}

}  // namespace pondrix::reliability
