#pragma once

#include <chrono>

namespace pondrix {

class Wakeup;

enum class FdWait { Input, HungUp, Woken, TimedOut };

// poll on fd and the wake-up descriptor together (limit < 0: no limit).
// HungUp only when the line is dead and holds nothing more to read.
FdWait waitReadable(int fd, std::chrono::milliseconds limit, Wakeup& wake);

// A dead line polls ready at once: a reader rests this long (or less, if its
// limit is shorter) before it looks again, so a dead adapter or link costs
// no more than an idle poll.
void restOnDeadLine(std::chrono::milliseconds limit, Wakeup& wake);

enum class FdWritable { Ready, Woken, TimedOut, Failed };

// poll for room to write on fd beside the wake-up descriptor. The wake-up
// is left signalled, so whoever decides what it meant can still see it.
FdWritable waitWritable(int fd, std::chrono::milliseconds limit, const Wakeup& wake);

}  // namespace pondrix
