/*
 * Builds one command line by quoting each word separately and joining them with spaces, and finds
 * the path of the running executable.
 */
#include "cli/command_line_win32.h"

#include <windows.h>

namespace pondrix::cli {

// The quoting CommandLineToArgvW and the C runtime undo: backslashes count
// only before a quote.
std::string quotedArgument(const std::string& argument) {
  // An empty argument still needs quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three, then the quote; before other characters the run
    // is copied unchanged.
    text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  text.append(backslashes * 2, '\\');
  return text + "\"";
}

std::string commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = quotedArgument(program);
  for (const std::string& argument : arguments) line += " " + quotedArgument(argument);
  return line;
}

std::string ownProgramPath() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, so it counts as a failure.
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

}  // namespace pondrix::cli
