#pragma once

#include <string>

#include "support/gbk.h"

namespace pondrix::test {

// The daily log's lines of a port's life, as the log holds them (GBK).
inline const std::string kOpenFailed = toGbk(u8"打开串口失败");
inline const std::string kThreadStart = toGbk(u8"线程开始");
inline const std::string kOpened = toGbk(u8"串口打开成功！");
inline const std::string kThreadClosed = toGbk(u8"线程关闭成功");

}  // namespace pondrix::test
