// The scale's end of a pseudo-terminal: the master side. The library opens
// the slave through its device path, as it would open a USB adapter.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pondrix::reliability {

// The speed the tests open the line at; a pseudo-terminal ignores it.
inline constexpr int kBaudRate = 9600;

class PtyScale {
 public:
  PtyScale();
  ~PtyScale();
  PtyScale(const PtyScale&) = delete;
  PtyScale& operator=(const PtyScale&) = delete;

  const std::string& devicePath() const { return devicePath_; }
  int masterFd() const { return master_; }

  // All bytes, blocking while the line is full; false once hung up.
  bool send(std::string_view bytes);
  // Whatever the library wrote, until `quiet` passes with nothing new.
  std::string drain(std::chrono::milliseconds quiet);
  // Reads what is waiting now, or waits up to `limit` for the first bytes.
  std::string receiveSome(std::chrono::milliseconds limit);
  // The adapter is pulled: the slave sees a hang-up from now on.
  void hangUp();

 private:
  int master_ = -1;
  std::string devicePath_;
};

}  // namespace pondrix::reliability
