// The one rule for scale texts in JSON, byte by byte.
#include "client/json_text.h"

#include <gtest/gtest.h>

namespace pondrix::client {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kFffd;
  return text;
}

TEST(JsonText, EveryByteOutsideWellFormedUtf8BecomesOneReplacement) {
  const struct {
    std::string bytes;
    std::string safe;
  } cases[] = {
      {"kg", "kg"},
      {"", ""},
      {std::string("\0g", 2), std::string("\0g", 2)},  // JSON escapes it; it is valid UTF-8
      {"\xC2\xB5g", "\xC2\xB5g"},                      // µg
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                // €
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // U+1F600
      {"\xB9\xAB", replaced(2)},                       // GBK, or line noise
      {"k\xFFg", "k" + replaced(1) + "g"},
      {"\xC0\xAF", replaced(2)},                  // overlong '/'
      {"\xE0\x80\xAF", replaced(3)},              // overlong, three bytes
      {"\xED\xA0\x80", replaced(3)},              // a surrogate
      {"\xF4\x90\x80\x80", replaced(4)},          // beyond U+10FFFF
      {"\xF5\x80", replaced(2)},                  // no such lead byte
      {"\xE2\x82", replaced(2)},                  // cut short at the end
      {"\xE2\x82g", replaced(2) + "g"},           // cut short by an ASCII byte
      {"\x80kg", replaced(1) + "kg"},             // a stray continuation byte
      {"\xC2\xB5\xB9", "\xC2\xB5" + replaced(1)}  // good then bad
  };
  for (const auto& entry : cases) {
    const std::string safe = utf8Safe(entry.bytes);
    EXPECT_EQ(safe, entry.safe) << testing::PrintToString(entry.bytes);
    // And what comes out always goes into JSON.
    std::string dumped;
    EXPECT_NO_THROW(dumped = nlohmann::json(safe).dump()) << testing::PrintToString(entry.bytes);
    EXPECT_FALSE(dumped.empty());
  }
}

TEST(JsonText, TheDumpNeverThrowsOnATextThatEscapedTheRule) {
  const nlohmann::json raw = {{"unit", "\xB9\xAB"}};
  EXPECT_THROW(raw.dump(), nlohmann::json::type_error);
  const nlohmann::json parsed = nlohmann::json::parse(jsonText(raw));
  EXPECT_EQ(parsed["unit"].get<std::string>().find(kFffd), 0u);
}

}  // namespace
}  // namespace pondrix::client
