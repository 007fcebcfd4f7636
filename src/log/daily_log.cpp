#include "log/daily_log.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "log/log_files.h"
#include "log/log_format.h"

namespace pondrix {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

DailyLog::DailyLog(std::string directory, int retentionDays, Sweep sweep)
    : retentionDays_(retentionDays), directory_(std::move(directory)), sweep_(sweep) {}

DailyLog::~DailyLog() {
  if (sweep_ == Sweep::Never) return;
  try {
    sweep(std::time(nullptr));
  } catch (...) {
    // Unload must not fail because old files could not be listed.
  }
}

void DailyLog::log(std::string_view message) {
  std::lock_guard<std::timed_mutex> lock(lock_);
  append(message);
}

void DailyLog::logUnlessStuck(std::string_view message, std::chrono::milliseconds patience) {
  std::unique_lock<std::timed_mutex> lock(lock_, patience);
  if (lock.owns_lock()) append(message);
}

void DailyLog::setEnabled(bool enabled) {
  std::lock_guard<std::timed_mutex> lock(lock_);
  enabled_ = enabled;
}

void DailyLog::setRetentionDays(int days) {
  std::lock_guard<std::timed_mutex> lock(lock_);
  retentionDays_ = days;
}

// One clock reading serves both the stamp and the file name, so a line is
// never filed under the neighbouring day.
void DailyLog::append(std::string_view message) {
  if (!enabled_) return;
  const std::tm now = localTimeOf(std::time(nullptr));
  const std::string line = formatLogLine(now, message) + '\n';
  const std::string path = directory_ + logFileName(now);
  // Text mode: the newline becomes CR LF on Windows.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "a"));
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file.get());
  std::fflush(file.get());
}

void DailyLog::sweep(std::time_t now) const {
  const int days = retentionDays_;
  std::vector<std::string> expired;
  forEachLogFile(directory_, [&](const std::string& name, std::time_t lastWrite) {
    if (isDailyLogFileName(name) && isExpired(std::difftime(now, lastWrite), days)) {
      expired.push_back(name);
    }
  });
  for (const std::string& name : expired) deleteLogFile(directory_, name);
}

}  // namespace pondrix
