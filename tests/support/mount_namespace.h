// Mounts that this process alone sees (Linux): a child process enters a
// mount namespace of its own, then binds a file over another or makes a
// directory read-only, which holds for root too, while the machine's own
// view stays as it was.
#pragma once

#include <string>

namespace pondrix::test {

// Enters a private mount namespace: root's own, any other user's inside a
// user namespace that maps them to themselves. Call it in a forked child
// with no other threads. Returns "" or why it could not.
std::string enterPrivateMounts();

// Binds source over target in this process's namespace; "" or why not.
std::string bindOver(const std::string& source, const std::string& target);

// Makes directory read-only in this process's namespace, for root too; "" or
// why not. A working directory inside it must be entered again by path.
std::string makeReadOnly(const std::string& directory);

}  // namespace pondrix::test
