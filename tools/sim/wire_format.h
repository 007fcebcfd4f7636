// Positions and widths of the lines the scale sends and the commands it
// understands. The sim keeps its own copy: it plays an independent peer, and
// its tests prove that both sides agree.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pondrix::sim {

inline constexpr std::string_view kLineEnd = "\r\n";

// Weight line: "=+" tare ' ' net unit ' ' status padding CR (30 counted
// bytes), then LF.
namespace weight {
inline constexpr std::string_view kHead = "=+";
inline constexpr std::size_t kTareWidth = 7;
inline constexpr std::size_t kNetWidth = 8;
inline constexpr std::size_t kUnitWidth = 2;
inline constexpr std::size_t kStatusWidth = 5;
inline constexpr std::string_view kPadding = "   ";
inline constexpr std::size_t kCount = 30;
}  // namespace weight

// Status characters at the positions the host interprets.
namespace status {
inline constexpr std::size_t kZeroPos = 0;
inline constexpr std::size_t kTarePos = 2;
inline constexpr std::size_t kRangePos = 4;
inline constexpr char kAtZero = 'Z';
inline constexpr char kGross = 'G';
inline constexpr char kNet = 'N';
inline constexpr char kStable = 'S';
inline constexpr char kUnder = 'U';
inline constexpr char kOver = 'O';
inline constexpr char kMotion = 'M';
}  // namespace status

struct FieldSlot {
  std::size_t position;
  std::size_t width;
};

// Settings line: 'L', then seventeen fields at fixed positions, CR LF.
namespace settings {
inline constexpr char kHead = 'L';
inline constexpr std::size_t kFieldCount = 17;
// clang-format off
inline constexpr std::array<FieldSlot, kFieldCount> kLayout = {{
    {7, 1}, {9, 1}, {11, 7}, {19, 7}, {27, 1}, {29, 1}, {31, 1}, {33, 1}, {35, 1},
    {37, 1}, {39, 1}, {41, 1}, {43, 7}, {51, 7}, {59, 1}, {61, 1}, {63, 1},
}};
// clang-format on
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

// Commands, without their CR LF.
namespace cmd {
inline constexpr std::string_view kZero = "Z4";
inline constexpr std::string_view kForceZero = "Z5";
inline constexpr std::string_view kTare = "T3";
inline constexpr std::string_view kSettings = "GETALL";
inline constexpr std::string_view kZeroPoint = "JCAL0:";
inline constexpr std::string_view kPresetTare = "pTARE:";
inline constexpr std::string_view kCalibrate = "KCAL:";
inline constexpr std::string_view kValueEnd = "#";
// "CNT:" and two uninterpreted bytes, then CR LF: 8 bytes.
inline constexpr std::string_view kIdentify = "CNT:";
inline constexpr std::size_t kIdentifyLength = 8;
// "SETALL:" field '#' x17, one raw check byte, "#" CR LF.
inline constexpr std::string_view kSetAll = "SETALL:";
inline constexpr char kFieldEnd = '#';
inline constexpr std::string_view kSetAllEnd = "#\r\n";
}  // namespace cmd

// XOR of the bytes before the check byte.
unsigned char checkByte(std::string_view bytes);

}  // namespace pondrix::sim
