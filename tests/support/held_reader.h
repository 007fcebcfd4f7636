// The compatibility functions' reader without the functions: a session over
// a port the test holds, framing lines as they do (CR kept, LF not), each
// line handed to onLine on the reader thread.
#pragma once

#include <memory>

#include "session/session.h"

namespace pondrix::test {

// nullptr when the reader did not start.
std::unique_ptr<Session> startHeldReader(SerialPort& port, FrameObserver onLine,
                                         ReaderFailureObserver onFailure = {});

}  // namespace pondrix::test
