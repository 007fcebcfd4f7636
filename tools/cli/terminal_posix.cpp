/*
 * Answers whether the standard streams are terminals and how wide the output's window is, by
 * asking the system on each call.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace pondrix::cli {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::size_t terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace pondrix::cli
