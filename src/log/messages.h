// The library's log messages. The log file is GBK (code page 936) text on
// every platform, so the Chinese messages are spelled here as their GBK bytes
// rather than left to the compiler's source and execution character sets.
#pragma once

namespace pondrix::msg {

// 打开串口失败: failed to open the serial port
inline constexpr const char kOpenFailed[] = "\xb4\xf2\xbf\xaa\xb4\xae\xbf\xda\xca\xa7\xb0\xdc";
// 线程开始: thread started
inline constexpr const char kThreadStart[] = "\xcf\xdf\xb3\xcc\xbf\xaa\xca\xbc";
// 串口打开成功！: serial port opened successfully
inline constexpr const char kOpenSucceeded[] = "\xb4\xae\xbf\xda\xb4\xf2\xbf\xaa\xb3\xc9\xb9\xa6\xa3\xa1";
// 线程关闭成功: thread closed successfully
inline constexpr const char kThreadClosed[] = "\xcf\xdf\xb3\xcc\xb9\xd8\xb1\xd5\xb3\xc9\xb9\xa6";
// 解析错误: parse error
inline constexpr const char kParseError[] = "\xbd\xe2\xce\xf6\xb4\xed\xce\xf3";
// 解析的数据 netVlaue data: (parsed data); the odd spelling and spacing of
// the three weight-line pieces are what existing log readers match on.
inline constexpr const char kParsedNet[] = "\xbd\xe2\xce\xf6\xb5\xc4\xca\xfd\xbe\xdd netVlaue data: ";
inline constexpr const char kParsedTare[] = " tare  value:";
inline constexpr const char kParsedUnit[] = " weight unit:";
// 内码: internal (identification) code
inline constexpr const char kInternalCode[] = "\xc4\xda\xc2\xeb:";
// net value 数据返回空！: net value came back empty
inline constexpr const char kNetEmpty[] = "net value \xca\xfd\xbe\xdd\xb7\xb5\xbb\xd8\xbf\xd5\xa3\xa1";
// GetStringWeight 解析数据异常！: exception while parsing data
inline constexpr const char kWeightException[] =
    "GetStringWeight \xbd\xe2\xce\xf6\xca\xfd\xbe\xdd\xd2\xec\xb3\xa3\xa3\xa1";
inline constexpr const char kReaderFailed[] = "fun function:";
inline constexpr const char kUnknownException[] = "Unknown exception";

}  // namespace pondrix::msg
