/*
 * Answers the terminal questions through the C runtime and the console API.
 */
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "cli/terminal.h"

namespace pondrix::cli {

bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool stdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

std::size_t terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both window edges are inclusive: Left 0 and Right 79 make 80 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace pondrix::cli
