// Cuts heard bytes into the frames of one family, by its FrameRule, for
// recognising a family that the library's own line framer does not cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/scale_protocol.h"

namespace pondrix::cli {

class FrameCutter {
 public:
  explicit FrameCutter(FrameRule rule) : rule_(rule) {}

  // The frames completed by bytes, terminator included. A run longer than
  // any scale's frame is dropped up to the next terminator.
  std::vector<std::string> push(std::string_view bytes);

 private:
  // Longer than the longest frame of any family (an MT-SICS listing line).
  static constexpr std::size_t kLongestFrame = 256;

  bool ended() const;

  FrameRule rule_;
  std::string pending_;
  bool discarding_ = false;
};

}  // namespace pondrix::cli
