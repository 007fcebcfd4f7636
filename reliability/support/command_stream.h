// The scale's view of what the library wrote: the byte stream cut back into
// whole commands. Anything that is not a sequence of whole commands (a
// command split by another, or by the reader's reads) is an error.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pondrix::reliability {

class CommandStream {
 public:
  // settingsFields: what a settings command may carry besides empty fields.
  explicit CommandStream(std::vector<std::string> settingsFields);

  // Takes more bytes; whole commands are counted, a partial one waits.
  void feed(std::string_view bytes);

  // Whole commands seen with that head: "Z4", "Z5", "T3", "GETALL", "JCAL0:",
  // "CNT:", "pTARE:", "KCAL:", "SETALL:".
  std::size_t count(const std::string& head) const;
  // The first malformed command, or "" while all are whole.
  const std::string& error() const { return error_; }
  // Bytes of an unfinished command still waiting.
  std::size_t pending() const { return buffer_.size(); }

 private:
  enum class Match { No, NeedMore, Whole };
  Match matchCommand(std::string_view bytes, std::string& head, std::size_t& length) const;
  Match matchValue(std::string_view bytes, std::string_view head, std::size_t& length) const;
  Match matchSettings(std::string_view bytes, std::size_t& length) const;

  std::vector<std::string> settingsFields_;
  std::string buffer_;
  std::map<std::string, std::size_t> counts_;
  std::string error_;
};

}  // namespace pondrix::reliability
