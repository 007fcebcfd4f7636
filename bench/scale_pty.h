// The scale of the Linux benchmarks: a pseudo-terminal playing it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/pty_pair.h"

namespace pondrix::bench {

// The scale's end of the kit's pseudo-terminal pair; the host's end stays
// open there too, so the line survives the host side closing.
class ScalePty {
 public:
  const std::string& slavePath() const { return pty_.devicePath(); }
  // Writes all bytes, waiting while the pty is full. Returns how often the
  // pty was full: the host had fallen behind by a whole buffer.
  unsigned send(std::string_view bytes) {
    const unsigned before = pty_.timesFull();
    if (!pty_.send(bytes)) throw std::runtime_error("pty write failed");
    return pty_.timesFull() - before;
  }

 private:
  test::PtyPair pty_;
};

}  // namespace pondrix::bench
