#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace pondrix {

// One time-stamped line per message into "log_YYYY-MM-DD.log", opened and
// closed for every line; expired daily files are swept when the log is
// destroyed (at library unload).
class DailyLog {
 public:
  static constexpr int kDefaultRetentionDays = 7;

  enum class Sweep { AtDestruction, Never };

  // directory is "" (the working directory) or a path ending in a separator.
  explicit DailyLog(std::string directory = {}, int retentionDays = kDefaultRetentionDays,
                    Sweep sweep = Sweep::AtDestruction);
  ~DailyLog();
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;

  // A line that cannot be written is dropped; only a failure to take the
  // lock or to allocate reaches the caller.
  void log(std::string_view message);

  // As log, but gives up after `patience` if the lock stays taken: at
  // process exit its holder may have been killed and will never release it.
  void logUnlessStuck(std::string_view message, std::chrono::milliseconds patience);

  void setEnabled(bool enabled);
  // Whether a line would be written: texts built only to be logged wait for it.
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void setRetentionDays(int days);
  int retentionDays() const { return retentionDays_.load(); }

  // Deletes this library's daily files older than the retention period.
  void sweep(std::time_t now) const;

 private:
  void append(std::string_view message);

  std::timed_mutex lock_;
  std::atomic<int> retentionDays_;
  std::atomic<bool> enabled_{true};
  const std::string directory_;
  const Sweep sweep_;
};

}  // namespace pondrix
