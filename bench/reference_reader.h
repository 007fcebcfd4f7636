// The yardstick for the library's reader: the least a host could do on the
// same kind of line. One thread blocks in read(), frames CR LF and stores the
// last line's text under a mutex, waking waiters on a condition variable;
// nothing polls, sleeps or logs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pondrix::bench {

class ScalePty;

class ReferenceReader {
 public:
  // device: the slave of `scale`, which also wakes the reader to stop it.
  explicit ReferenceReader(ScalePty& scale);
  ~ReferenceReader();
  ReferenceReader(const ReferenceReader&) = delete;
  ReferenceReader& operator=(const ReferenceReader&) = delete;

  // The last complete line, CR LF removed; empty before the first.
  std::string lastLine() const;
  unsigned long lineCount() const { return lines_; }
  // Blocks until more than `seen` lines have arrived or the timeout passes;
  // the last line either way. The yardstick for a session's wait.
  std::string waitForLineAfter(unsigned long seen, std::chrono::milliseconds timeout) const;

 private:
  void run();
  void store(const std::string& line);

  ScalePty& scale_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> lines_{0};
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::string last_;
  std::thread thread_;
};

}  // namespace pondrix::bench
