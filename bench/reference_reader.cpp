/*
 * Reads CR LF lines from the pty's slave on its own thread and hands the newest to callers. run()
 * gathers bytes and passes a finished line to store(), which updates text and count under the
 * mutex before notifying waiters. The constructor must set up the terminal before the thread
 * starts, and the destructor must join the thread before closing the descriptor it reads.
 */
#include "reference_reader.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bench_support.h"
#include "scale_pty.h"

namespace pondrix::bench {

ReferenceReader::ReferenceReader(ScalePty& scale) : scale_(scale) {
  fd_ = open(scale.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("reference reader: open failed");
  termios raw{};
  tcgetattr(fd_, &raw);
  // Raw mode keeps the terminal from turning CR into LF, which would break the framing in run(),
  // and from echoing bytes back to the scale.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
  thread_ = std::thread([this] { run(); });
}

// A blocked read() only returns for a byte, so stopping sends one line end.
ReferenceReader::~ReferenceReader() {
  // Set before the wake-up bytes go out: a reader that consumed them with the flag still clear
  // would block again, and join() would hang.
  stop_ = true;
  scale_.send("\r\n");
  thread_.join();
  close(fd_);
}

std::string ReferenceReader::lastLine() const {
  std::lock_guard<std::mutex> lock(lock_);
  return last_;
}

std::string ReferenceReader::waitForLineAfter(unsigned long seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(lock_);
  arrived_.wait_for(lock, timeout, [&] { return lines_ > seen; });
  return last_;
}

void ReferenceReader::store(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    last_ = line;
    ++lines_;
  }
  arrived_.notify_all();
}

void ReferenceReader::run() {
  std::string line;
  char buffer[256];
  while (!stop_) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) {
      // The CR may come from an earlier read(), since line outlives the buffer. An LF without a CR
      // before it stays in the text.
      if (buffer[i] == '\n' && !line.empty() && line.back() == '\r') {
        line.pop_back();
        store(line);
        line.clear();
      } else {
        line.push_back(buffer[i]);
      }
    }
  }
}

}  // namespace pondrix::bench
