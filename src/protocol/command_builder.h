#pragma once

#include <string>
#include <string_view>

#include "protocol/settings_record.h"

namespace pondrix {

// The outbound half of the scale protocol. Commands are byte strings (they
// may hold a NUL) sent whole with one write.
namespace command {
inline constexpr std::string_view kZero = "Z4\r\n";
inline constexpr std::string_view kForceZero = "Z5\r\n";
inline constexpr std::string_view kTare = "T3\r\n";
inline constexpr std::string_view kRequestSettings = "GETALL\r\n";
inline constexpr std::string_view kZeroPoint = "JCAL0:\r\n";
// The two bytes after "CNT:" are not interpreted by the scale; send '0's.
inline constexpr std::string_view kIdentify = "CNT:00\r\n";
inline constexpr std::string_view kPresetTareHead = "pTARE:";
inline constexpr std::string_view kCalibrationHead = "KCAL:";
inline constexpr std::string_view kSettingsHead = "SETALL:";
// Commands are built in a buffer of this size and must stay shorter.
inline constexpr std::size_t kBufferSize = 128;
}  // namespace command

// head + value text + "#" CR LF.
std::string valueCommand(std::string_view head, double value, int decimals);
std::string valueCommand(std::string_view head, std::string_view valueText);

// XOR of the command's bytes, which equals the XOR over its zero-padded buffer.
unsigned char checkByte(std::string_view bytes);

// "SETALL:" + each field and "#", the check byte as one raw byte, "#" CR LF.
std::string settingsCommand(const SettingsRecord& record);

}  // namespace pondrix
