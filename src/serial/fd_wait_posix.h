#pragma once

#include <chrono>

namespace pondrix {

class Wakeup;

enum class FdWait { Input, HungUp, Woken, TimedOut };

// poll on fd and the wake-up descriptor together (limit < 0: no limit).
// HungUp only when the line is dead and holds nothing more to read.
FdWait waitReadable(int fd, std::chrono::milliseconds limit, Wakeup& wake);

}  // namespace pondrix
