#include "protocol/command_builder.h"

#include "protocol/value_text.h"

namespace pondrix {

std::string valueCommand(std::string_view head, double value, int decimals) {
  return valueCommand(head, formatValueText(value, decimals));
}

std::string valueCommand(std::string_view head, std::string_view valueText) {
  std::string bytes(head);
  bytes += valueText;
  bytes += "#\r\n";
  return bytes;
}

unsigned char checkByte(std::string_view bytes) {
  unsigned char check = 0;
  for (const char byte : bytes) check ^= static_cast<unsigned char>(byte);
  return check;
}

// The check byte can be NUL, '#', CR or LF, so the command is sent by its
// length rather than as text.
std::string settingsCommand(const SettingsRecord& record) {
  std::string bytes(command::kSettingsHead);
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    bytes += record.field(i);
    bytes += '#';
  }
  bytes += static_cast<char>(checkByte(bytes));
  bytes += "#\r\n";
  return bytes;
}

}  // namespace pondrix
