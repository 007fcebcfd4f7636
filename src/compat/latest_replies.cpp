#include "compat/latest_replies.h"

namespace pondrix {

void LatestReplies::setWeight(const ReadingValues& values) {
  std::lock_guard<std::mutex> lock(lock_);
  weight_ = values;
}

void LatestReplies::setIdentification(const std::string& code) {
  std::lock_guard<std::mutex> lock(lock_);
  identification_ = code;
}

void LatestReplies::setSettings(const SettingsRecord& record) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_ = record;
}

ReadingValues LatestReplies::weight() const {
  std::lock_guard<std::mutex> lock(lock_);
  return weight_;
}

std::optional<std::string> LatestReplies::identification() const {
  std::lock_guard<std::mutex> lock(lock_);
  return identification_;
}

SettingsRecord LatestReplies::settings() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_;
}

}  // namespace pondrix
