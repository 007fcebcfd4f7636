// A session opened on a pty's slave through the exported session API, as a
// host opens one. Header-only: the programs that use it link the library.
#pragma once

#include <stdexcept>
#include <string>

#include "pondrix_session.h"

namespace pondrix::bench {

class SessionOnPty {
 public:
  explicit SessionOnPty(const std::string& device, const pondrix_options* options = nullptr) {
    pondrix_error_info why;
    pondrix_error_info_init(&why);
    if (pondrix_open(device.c_str(), options, &handle_, &why) != PONDRIX_OK) {
      throw std::runtime_error("pondrix_open failed: " + std::string(why.message));
    }
  }
  ~SessionOnPty() { pondrix_close(handle_); }
  SessionOnPty(const SessionOnPty&) = delete;
  SessionOnPty& operator=(const SessionOnPty&) = delete;

  pondrix_scale* get() const { return handle_; }
  pondrix_reading read() const {
    pondrix_reading reading;
    pondrix_reading_init(&reading);
    pondrix_read(handle_, &reading);
    return reading;
  }

 private:
  pondrix_scale* handle_ = nullptr;
};

}  // namespace pondrix::bench
