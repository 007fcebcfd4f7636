#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/scale_protocol.h"

namespace pondrix {

// Cuts a byte stream into frames by a protocol's FrameRule: a frame holds
// every byte since the previous frame's end, through its own end sequence,
// in a zero-filled buffer; a solo byte that starts a frame is a frame of
// its own. The compatibility reader's lines (the default) end at CR LF and
// keep the CR but not the LF, as that reader has always handed them over.
class LineFramer {
 public:
  // Whether the end sequence's last byte stays in the frame.
  enum class End { KeptWhole, LastByteDropped };

  LineFramer();
  explicit LineFramer(const FrameRule& rule, End end = End::KeptWhole);

  // Stores byte; true when it completed a frame, which stays available
  // through line() and count() until clear().
  bool push(unsigned char byte);
  // The same for a run of bytes: onFrame(line, count) for each frame, which
  // is cleared after it. Plain bytes, in neither the end sequence nor the
  // solo bytes, are copied whole rather than looked at one by one.
  template <typename OnFrame>
  void feed(const unsigned char* bytes, std::size_t size, OnFrame&& onFrame) {
    std::size_t used = 0;
    while (used < size) {
      used += extendLine(bytes + used, size - used);
      if (used == size) return;
      if (push(bytes[used++])) {
        onFrame(line(), count());
        clear();
      }
    }
  }
  void clear();
  // Forgets everything, a partial or discarded line included: for bytes that
  // come from another device than the ones before.
  void reset();

  const unsigned char* line() const { return buffer_.data(); }
  std::size_t count() const { return count_; }
  // Runs too long to be a line, dropped so far.
  std::uint64_t overlongRuns() const { return overlongRuns_; }

 private:
  bool endsFrame(unsigned char byte);
  void startDiscarding();
  // How many of the leading plain bytes went into the line, as far as it
  // has room; 0 while discarding.
  std::size_t extendLine(const unsigned char* bytes, std::size_t size);

  std::vector<unsigned char> buffer_;
  std::string end_;
  std::string soloBytes_;
  std::array<bool, 256> special_{};  // the bytes push must see
  bool keepLastEndByte_;
  std::size_t count_ = 0;
  // How many bytes of end_ the latest bytes match, short of the whole.
  std::size_t matched_ = 0;
  // Set after an overlong line until the next end: no scale line is that
  // long, so it is noise, and its tail must not pass for a line.
  bool discarding_ = false;
  std::uint64_t overlongRuns_ = 0;
};

}  // namespace pondrix
