#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "protocol/reading_values.h"
#include "protocol/settings_record.h"

namespace pondrix {

// What the compatibility functions answer from: the weight the lines so far
// left, the last code and settings a reply carried. Kept from one reader to
// the next, as hosts have always seen them after a close. A line's values go
// in by one update and every read copies under the lock, so a reader sees
// all of a line or none of it: never one line's net with another's status.
class LatestReplies {
 public:
  void setWeight(const ReadingValues& values);
  // code: the 7 raw bytes as received (they may hold NULs).
  void setIdentification(const std::string& code);
  void setSettings(const SettingsRecord& record);

  ReadingValues weight() const;
  std::optional<std::string> identification() const;
  SettingsRecord settings() const;

 private:
  mutable std::mutex lock_;
  ReadingValues weight_;
  std::optional<std::string> identification_;
  SettingsRecord settings_;
};

}  // namespace pondrix
