// Arbitrary doubles, point numbers and settings records through the command
// builders. Input: [8 bytes: the double's bit pattern][point number, signed
// byte][the settings fields, each its width in bytes, in record order].
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "protocol/command_builder.h"
#include "protocol/settings_record.h"
#include "protocol/value_text.h"

namespace {

using pondrix::fuzz::escaped;

using pondrix::kValueTextMax;
constexpr std::string_view kEnd = "#\r\n";

// What "%.*f" gives without any buffer limit.
std::string fullFormat(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length < 0) return {};
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// head + the first nine characters of the value + "#" CR LF, inside the buffer.
void checkValueCommand(std::string_view head, double value, int decimals) {
  const std::string bytes = pondrix::valueCommand(head, value, decimals);
  const std::string shown = escaped(bytes) + " for decimals " + std::to_string(decimals);
  PONDRIX_FUZZ_CHECK(bytes.size() < pondrix::command::kBufferSize, shown);
  PONDRIX_FUZZ_CHECK(bytes.compare(0, head.size(), head) == 0, shown);
  PONDRIX_FUZZ_CHECK(endsWith(bytes, kEnd), shown);
  const std::string valueText = bytes.substr(head.size(), bytes.size() - head.size() - kEnd.size());
  PONDRIX_FUZZ_CHECK(valueText.size() <= kValueTextMax, shown);
  PONDRIX_FUZZ_CHECK(valueText == fullFormat(value, decimals).substr(0, kValueTextMax), shown);
}

pondrix::SettingsRecord recordFrom(pondrix::fuzz::ByteCursor& input) {
  pondrix::SettingsRecord record;
  for (std::size_t i = 0; i < pondrix::kSettingsFieldCount; ++i) {
    const std::string field = input.bytes(pondrix::kSettingsLayout[i].width);
    field.copy(record.fields[i].data(), field.size());
  }
  return record;
}

// "SETALL:" + fields and '#'s + check byte + "#" CR LF, the check byte the
// XOR of everything before it.
void checkSettingsCommand(const pondrix::SettingsRecord& record) {
  const std::string bytes = pondrix::settingsCommand(record);
  const std::string shown = escaped(bytes);
  std::size_t fieldBytes = 0;
  for (std::size_t i = 0; i < pondrix::kSettingsFieldCount; ++i) fieldBytes += record.field(i).size() + 1;
  const std::string_view head = pondrix::command::kSettingsHead;
  PONDRIX_FUZZ_CHECK(bytes.size() == head.size() + fieldBytes + 1 + kEnd.size(), shown);
  PONDRIX_FUZZ_CHECK(bytes.size() < pondrix::command::kBufferSize, shown);
  PONDRIX_FUZZ_CHECK(bytes.compare(0, head.size(), head) == 0, shown);
  PONDRIX_FUZZ_CHECK(endsWith(bytes, kEnd), shown);
  const std::size_t checkAt = bytes.size() - kEnd.size() - 1;
  unsigned char expected = 0;
  for (std::size_t i = 0; i < checkAt; ++i) expected ^= static_cast<unsigned char>(bytes[i]);
  PONDRIX_FUZZ_CHECK(static_cast<unsigned char>(bytes[checkAt]) == expected, shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pondrix::fuzz::ByteCursor input(data, size);
  const double value = input.rawDouble();
  const int decimals = static_cast<signed char>(input.byte());
  checkValueCommand(pondrix::command::kPresetTareHead, value, decimals);
  checkValueCommand(pondrix::command::kCalibrationHead, value, decimals);
  checkSettingsCommand(recordFrom(input));
  return 0;
}
