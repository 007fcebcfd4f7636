// Who holds a busy port, for the sentence that says it is busy.
#pragma once

#include <optional>
#include <string>

namespace pondrix::cli {

// "minicom (pid 4242)", or nullopt when the system does not say (Windows
// keeps no such list a program can read).
std::optional<std::string> portHolder(const std::string& device);

}  // namespace pondrix::cli
