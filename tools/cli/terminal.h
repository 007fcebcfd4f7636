// Output that refreshes one line in place on a terminal, and prints one
// plain line per refresh anywhere else (pipes, CI logs).
#pragma once

#include <cstddef>
#include <string>

namespace pondrix::cli {

bool stdoutIsTerminal();
bool stdinIsTerminal();

// The width of the terminal stdout shows, 0 when unknown or not a terminal.
std::size_t terminalColumns();

class LiveLine {
 public:
  explicit LiveLine(bool inPlace) : inPlace_(inPlace) {}
  ~LiveLine();
  LiveLine(const LiveLine&) = delete;
  LiveLine& operator=(const LiveLine&) = delete;

  // Replaces the live line (or prints a new one); in place, the line is cut
  // to the terminal's width, since a wrapped line could not be redrawn.
  void show(const std::string& line);
  // A line that stays, printed above the live one.
  void note(const std::string& line);
  // Ends the live line so later output starts on a line of its own.
  void finish();

 private:
  bool inPlace_;
  bool open_ = false;
  std::size_t width_ = 0;
};

}  // namespace pondrix::cli
