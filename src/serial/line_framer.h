#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pondrix {

// Cuts a byte stream into lines at CR LF. A line holds every byte since the
// previous line end, the CR included and the LF not, in a zero-filled buffer.
class LineFramer {
 public:
  LineFramer();

  // Stores byte; true when it completed a line, which stays available through
  // line() and count() until clear().
  bool push(unsigned char byte);
  void clear();
  // Forgets everything, a partial or discarded line included: for bytes that
  // come from another device than the ones before.
  void reset();

  const unsigned char* line() const { return buffer_.data(); }
  std::size_t count() const { return count_; }
  // Runs too long to be a line, dropped so far.
  std::uint64_t overlongRuns() const { return overlongRuns_; }

 private:
  std::vector<unsigned char> buffer_;
  std::size_t count_ = 0;
  unsigned char previous_ = 0;
  // Set after an overlong line until the next CR LF: no scale line is that
  // long, so it is noise, and its tail must not pass for a line.
  bool discarding_ = false;
  std::uint64_t overlongRuns_ = 0;
};

}  // namespace pondrix
