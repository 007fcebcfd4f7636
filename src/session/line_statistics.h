#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace pondrix {

// The lines the decoder could not use, and the last of them. Weight,
// settings and identification lines are counted by the session's monitor
// already; a weight line costs nothing here.
class UndecodableLines {
 public:
  // The longest text kept of an undecodable line.
  static constexpr std::size_t kKeptText = 63;

  void record(const unsigned char* line, std::size_t count);
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  std::string last() const;

 private:
  std::atomic<std::uint64_t> count_{0};
  mutable std::mutex lock_;
  std::string last_;  // printable, bounded
};

// bytes as text a technician can read: printable ASCII as is, the rest
// \xHH; at most `most` characters, never half an escape.
std::string printableText(const unsigned char* bytes, std::size_t count, std::size_t most);

}  // namespace pondrix
