// Texts that come from a scale (its unit, its weight fields) as JSON can
// carry them. A serial line delivers whatever bytes the wire had: line
// noise, or a unit in a legacy code page such as GBK. nlohmann::json throws
// on a string that is not UTF-8, so every such text passes through here
// before it reaches a JSON value.
//
// The rule, the same in HTTP, the event streams, MQTT and monitor --json:
// a well-formed UTF-8 sequence is kept as it is; every other byte (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a lead
// byte beyond U+10FFFF) becomes U+FFFD, one for each byte.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pondrix::client {

// The text with every byte outside well-formed UTF-8 replaced by U+FFFD.
std::string utf8Safe(std::string_view bytes);

// dump() that never throws: a text that escaped utf8Safe by mistake comes
// out with U+FFFD too instead of ending the thread that writes it.
std::string jsonText(const nlohmann::json& json);
std::string jsonText(const nlohmann::ordered_json& json);

}  // namespace pondrix::client
