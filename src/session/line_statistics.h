#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "decode/line_decoder.h"

namespace pondrix {

// What the decoder made of the lines since open; the reader records, any
// thread reads.
struct LineCounts {
  std::uint64_t lines = 0;
  std::uint64_t weight = 0;
  std::uint64_t settings = 0;
  std::uint64_t identification = 0;
  std::uint64_t undecodable = 0;
  std::string lastUndecodable;  // printable, bounded
};

class LineStatistics {
 public:
  // The longest text kept of an undecodable line.
  static constexpr std::size_t kKeptText = 63;

  void record(LineKind kind, const unsigned char* line, std::size_t count);
  LineCounts counts() const;

 private:
  mutable std::mutex lock_;
  LineCounts counts_;
};

// bytes as text a technician can read: printable ASCII as is, the rest
// \xHH; at most `most` characters, never half an escape.
std::string printableText(const unsigned char* bytes, std::size_t count, std::size_t most);

}  // namespace pondrix
