#include "client/protocol_choice.h"

#include <algorithm>
#include <cctype>

#include "pondrix_session.h"
#include "protocol/uart_framing.h"

namespace pondrix::client {

std::vector<std::string> protocolNames() {
  std::vector<std::string> names;
  // Indexes run from 0 until the library answers null, which ends the list.
  for (int index = 0; const char* name = pondrix_protocol_name(index); ++index) names.emplace_back(name);
  return names;
}

std::string protocolNameList() {
  const std::vector<std::string> names = protocolNames();
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names a, b, c join as "a, b or c"; a single name gets no separator.
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

std::optional<std::string> protocolProblem(const std::string& what, const std::string& name) {
  const std::vector<std::string> names = protocolNames();
  // The match is exact, so a different letter case is refused.
  if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
  return what + " '" + name + "' is not a protocol Pondrix speaks; give " + protocolNameList() +
         " (pondrix protocols lists them with their settings).";
}

// As the library reads and names it, so the tool and the service accept
// exactly what pondrix_open does.
std::string framingText(const std::string& text) {
  const std::optional<Framing> framing = parseFraming(text);
  // Text that does not parse comes back unchanged; only framingProblem reports it.
  return framing ? framingName(*framing) : text;
}

std::optional<std::string> framingProblem(const std::string& what, const std::string& text) {
  if (parseFraming(text)) return std::nullopt;
  return what + " '" + text +
         "' is not a framing; give data bits (7 or 8), parity (N, E or O) and stop bits (1 or 2), such as "
         "8N1, 7E1 or 7O1.";
}

std::optional<std::string> pollProblem(const std::string& what, long long milliseconds) {
  // Both ends are allowed: 1 and 999 pass, 0 and 1000 do not.
  if (milliseconds >= kMinPollMs && milliseconds <= kMaxPollMs) return std::nullopt;
  return what + " must be a whole number of milliseconds from " + std::to_string(kMinPollMs) + " to " +
         std::to_string(kMaxPollMs) +
         " (shorter than the 1 s stale limit); leave it out for the protocol's own rate.";
}

}  // namespace pondrix::client
