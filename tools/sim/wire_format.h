// Positions and widths of the lines the scale sends and the commands it
// understands, in the simulator's words but taken from the library's one
// definition of the protocol (src/protocol), so the two cannot drift apart.
// The agreement tests still write both sides' bytes out literally.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/command_builder.h"
#include "protocol/settings_record.h"
#include "protocol/weight_line.h"

namespace pondrix::sim {

inline constexpr std::string_view kLineEnd = "\r\n";

// Weight line: "=+" tare ' ' net unit ' ' status padding CR (30 counted
// bytes), then LF.
namespace weight {
inline constexpr std::string_view kHead = "=+";
inline constexpr std::size_t kTareWidth = weight_line::kTare.width;
inline constexpr std::size_t kNetWidth = weight_line::kNet.width;
inline constexpr std::size_t kUnitWidth = weight_line::kUnit.width;
inline constexpr std::size_t kStatusWidth = weight_line::kStatus.width;
inline constexpr std::string_view kPadding = "   ";
inline constexpr std::size_t kCount = weight_line::kCount;
}  // namespace weight

// Status characters at the positions the host interprets.
namespace status {
inline constexpr std::size_t kZeroPos = weight_line::kZeroFlag;
inline constexpr std::size_t kTarePos = weight_line::kTareFlag;
inline constexpr std::size_t kRangePos = weight_line::kStateFlag;
inline constexpr char kAtZero = 'Z';
inline constexpr char kGross = 'G';
inline constexpr char kNet = 'N';
inline constexpr char kStable = 'S';
inline constexpr char kUnder = 'U';
inline constexpr char kOver = 'O';
inline constexpr char kMotion = 'M';
}  // namespace status

using FieldSlot = SettingsField;

// Settings line: 'L', then seventeen fields at fixed positions, CR LF.
namespace settings {
inline constexpr char kHead = 'L';
inline constexpr std::size_t kFieldCount = kSettingsFieldCount;
inline constexpr const std::array<FieldSlot, kFieldCount>& kLayout = kSettingsLayout;
// Bytes 1-6 are not read by the host; the label names the reply for a human.
inline constexpr std::string_view kLabel = "ALL: ";
inline constexpr char kSeparator = ',';
inline constexpr std::size_t kBodyLength = 64;
}  // namespace settings

using SettingsFields = std::array<std::string, settings::kFieldCount>;

// Identification line: "CNT:" + 7-digit code + CR LF (count 12).
namespace ident {
inline constexpr std::string_view kHead = "CNT:";
inline constexpr std::size_t kCodeWidth = 7;
}  // namespace ident

// A library command without its CR LF.
constexpr std::string_view withoutLineEnd(std::string_view command) {
  return command.substr(0, command.size() - kLineEnd.size());
}

// Commands, without their CR LF.
namespace cmd {
inline constexpr std::string_view kZero = withoutLineEnd(command::kZero);
inline constexpr std::string_view kForceZero = withoutLineEnd(command::kForceZero);
inline constexpr std::string_view kTare = withoutLineEnd(command::kTare);
inline constexpr std::string_view kSettings = withoutLineEnd(command::kRequestSettings);
inline constexpr std::string_view kZeroPoint = withoutLineEnd(command::kZeroPoint);
inline constexpr std::string_view kPresetTare = command::kPresetTareHead;
inline constexpr std::string_view kCalibrate = command::kCalibrationHead;
inline constexpr std::string_view kValueEnd = "#";
// "CNT:" and two uninterpreted bytes, then CR LF: 8 bytes.
inline constexpr std::string_view kIdentify = command::kIdentify.substr(0, 4);
inline constexpr std::size_t kIdentifyLength = command::kIdentify.size();
// "SETALL:" field '#' x17, one raw check byte, "#" CR LF.
inline constexpr std::string_view kSetAll = command::kSettingsHead;
inline constexpr char kFieldEnd = '#';
inline constexpr std::string_view kSetAllEnd = "#\r\n";
}  // namespace cmd

// XOR of the bytes before the check byte.
using pondrix::checkByte;

}  // namespace pondrix::sim
