// The scale end of a pseudo-terminal only: closing it hangs up the
// library's end, as a pulled adapter does.
#pragma once

#include <string>

namespace pondrix::test {

class HangingPty {
 public:
  HangingPty();
  ~HangingPty() { hangUp(); }
  HangingPty(const HangingPty&) = delete;
  HangingPty& operator=(const HangingPty&) = delete;

  const std::string& device() const { return device_; }
  void send(const std::string& bytes);
  void hangUp();

 private:
  int master_ = -1;
  std::string device_;
};

}  // namespace pondrix::test
