#include "cli/terminal.h"

#include <cstdio>

#include "cli/reading_format.h"

namespace pondrix::cli {

LiveLine::~LiveLine() { finish(); }

// Spaces rather than an erase sequence: a plain Windows console knows none.
void LiveLine::show(const std::string& whole) {
  if (!inPlace_) {
    std::printf("%s\n", whole.c_str());
  } else {
    const std::string line = fitToWidth(whole, terminalColumns());
    const std::size_t pad = width_ > line.size() ? width_ - line.size() : 0;
    std::printf("\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    if (pad > 0) std::printf("\r%s", line.c_str());
    width_ = line.size();
    open_ = true;
  }
  std::fflush(stdout);
}

// On a terminal the live line is wiped and redrawn by the next show(), so
// notes pile up above it like a log.
void LiveLine::note(const std::string& line) {
  if (open_) std::printf("\r%*s\r", static_cast<int>(width_), "");
  open_ = false;
  width_ = 0;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void LiveLine::finish() {
  if (!open_) return;
  std::printf("\n");
  std::fflush(stdout);
  open_ = false;
  width_ = 0;
}

}  // namespace pondrix::cli
