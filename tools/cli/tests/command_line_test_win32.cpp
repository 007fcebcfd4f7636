// The command lines the tool writes (the sim's, the service's binary path)
// read back by Windows' own parser into the same words. The program, the
// first word, is a path: Windows reads it without escapes, and a path
// holds no quote.
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "cli/command_line_win32.h"

namespace pondrix::cli::test {
namespace {

std::vector<std::string> parsedByWindows(const std::string& line) {
  const std::wstring wide(line.begin(), line.end());
  int count = 0;
  wchar_t** words = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    const std::wstring word = words[i];
    result.emplace_back(word.begin(), word.end());
  }
  LocalFree(words);
  return result;
}

TEST(CommandLine, WindowsReadsBackEveryWord) {
  const std::vector<std::string> cases[] = {
      {"plain", "--scale", "counter=COM3"},
      {"C:\\Program Files\\Pondrix\\x86_64\\pondrix.exe", "service", "run"},
      {"--config", "C:\\Shop Tools\\serve.json", "--token-file", "C:\\a b\\"},
      {"pondrix.exe", "say \"hi\"", "back\\\\slashes\\", "\\\"quoted\\\"", "trailing space "},
      {"pondrix.exe", "", "tab\there", "C:\\temp\\"},
  };
  for (const std::vector<std::string>& words : cases) {
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    EXPECT_EQ(parsedByWindows(commandLine(words.front(), arguments)), words)
        << commandLine(words.front(), arguments);
  }
}

TEST(CommandLine, LeavesPlainWordsAlone) {
  EXPECT_EQ(quotedArgument("counter=tcp://127.0.0.1:4001"), "counter=tcp://127.0.0.1:4001");
  EXPECT_EQ(quotedArgument(""), "\"\"");
}

}  // namespace
}  // namespace pondrix::cli::test
