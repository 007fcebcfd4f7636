#pragma once

#include <string>

namespace pondrix::test {

// UTF-8 text re-encoded as GBK (code page 936) by the platform's own
// converter, independent of the library's spelled-out bytes.
std::string toGbk(const std::string& utf8);

}  // namespace pondrix::test
