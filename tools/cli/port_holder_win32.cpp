// Windows keeps no list of who has a COM port open that a program can read
// without a kernel debugger's rights, so the sentence names no holder.
#include "cli/port_holder.h"

namespace pondrix::cli {

std::optional<std::string> portHolder(const std::string&) { return std::nullopt; }

std::optional<std::string> portUser(const std::string&) { return std::nullopt; }

}  // namespace pondrix::cli
