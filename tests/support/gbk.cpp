/*
 * Windows goes through UTF-16 with a measuring call before each converting call, while elsewhere
 * iconv converts in one pass into a buffer that is large enough from the start and trimmed
 * afterwards.
 */
#include "support/gbk.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace pondrix::test {

#ifdef _WIN32
std::string toGbk(const std::string& utf8) {
  // With a null buffer the call only returns the length needed; as the input size is given
  // explicitly, no terminator is counted.
  const int wideLength =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
  const int length = WideCharToMultiByte(936, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string gbk(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(936, 0, wide.data(), wideLength, gbk.data(), length, nullptr, nullptr);
  return gbk;
}
#else
std::string toGbk(const std::string& utf8) {
  iconv_t converter = iconv_open("GBK", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
  std::string input = utf8;
  // GBK takes at most two bytes per character, so this cannot run short: a three-byte character
  // gets 10 bytes, uses 2, leaves outLeft at 8, and the resize keeps 2.
  std::string output(utf8.size() * 2 + 4, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  // Checked after iconv_close, so the throw leaks no converter.
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("GBK conversion failed");
  output.resize(output.size() - outLeft);
  return output;
}
#endif

}  // namespace pondrix::test
