/*
 * Collects bytes in pending_ across calls until they end with the rule's terminator, so a frame
 * may arrive split over several pushes.
 */
#include "cli/wire/frame_cutter.h"

namespace pondrix::cli {

bool FrameCutter::ended() const {
  const std::string_view end = rule_.end;
  return !end.empty() && pending_.size() >= end.size() &&
         std::string_view(pending_).substr(pending_.size() - end.size()) == end;
}

std::vector<std::string> FrameCutter::push(std::string_view bytes) {
  std::vector<std::string> frames;
  for (const char byte : bytes) {
    // A solo byte is a frame by itself only between frames; inside one it is ordinary data.
    if (pending_.empty() && !discarding_ && rule_.soloBytes.find(byte) != std::string_view::npos) {
      frames.emplace_back(1, byte);
      continue;
    }
    pending_ += byte;
    if (ended()) {
      if (!discarding_) frames.push_back(pending_);
      pending_.clear();
      discarding_ = false;
    } else if (pending_.size() > kLongestFrame) {
      // Keep the tail that may hold the start of a terminator.
      pending_.erase(0, pending_.size() - rule_.end.size());
      // Makes the next terminator close this run without returning its tail as a frame.
      discarding_ = true;
    }
  }
  return frames;
}

}  // namespace pondrix::cli
