// Who holds a busy port, for the sentence that says it is busy, and who
// else uses a port before a tool opens it.
#pragma once

#include <optional>
#include <string>

namespace pondrix::cli {

// "minicom (pid 4242)", or nullopt when the system does not say (Windows
// keeps no such list a program can read).
std::optional<std::string> portHolder(const std::string& device);

// Another program using the port now that the library's open would not
// stop at, which a tool that only looks must not disturb: the holder of a
// record lock, else the processes with it open, leaving out the far end of
// a pseudo-terminal (a simulator or a bridge keeps the host's end open
// beside its own: it is the line, not a user of it). nullopt when none is
// seen, and for a port under an flock, which the open itself reports busy.
// Only root sees other users' open files; Windows names none, and its
// exclusive open reports a busy port anyway.
std::optional<std::string> portUser(const std::string& device);

}  // namespace pondrix::cli
