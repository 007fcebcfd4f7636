/*
 * Turns a sale reason code into a word and a small JSON object, both built on the library's own
 * texts for that code.
 */
#include "client/sale_status.h"

#include <cctype>
#include <string_view>

namespace pondrix::client {

std::string saleReasonWord(int reason) {
  constexpr std::string_view kPrefix = "PONDRIX_SALE_";
  const std::string_view name = pondrix_sale_reason_name(reason);
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::string(name);
  std::string word;
  // The cast matters because tolower is undefined for the negative values a plain char can hold.
  for (const char c : name.substr(kPrefix.size()))
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

nlohmann::json saleJson(int reason) {
  return {{"ready", reason == PONDRIX_SALE_READY},
          {"reason", saleReasonWord(reason)},
          {"text", pondrix_sale_reason_text(reason)}};
}

}  // namespace pondrix::client
