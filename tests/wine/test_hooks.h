// How a child scenario steers the test build of the library (hooked/Pondrix.dll):
// through its environment, read by the hooks when they are reached. With none
// of these set, the test build behaves as the shipped one.
#pragma once

namespace pondrix::test {

// The name of an event: the reader's next read sets it and then holds the
// port lock until the process ends.
inline constexpr const char kStallReadEvent[] = "PONDRIX_TEST_STALL_READ_EVENT";
// Milliseconds the reader sleeps right after it has signalled that its body is
// done, as if preempted there.
inline constexpr const char kLingerAfterBodyDone[] = "PONDRIX_TEST_LINGER_MS";
// Any value: starting the reader throws something that is no std::exception.
inline constexpr const char kThrowAtReaderStart[] = "PONDRIX_TEST_THROW_AT_READER_START";

// Windows ends a process whose exit enters a lock owned by a thread that the
// exit killed; Wine lets it in. The test build ends the process with this
// code whenever its exit takes the port lock at all.
inline constexpr unsigned kTookPortLockAtExit = 77;

}  // namespace pondrix::test
