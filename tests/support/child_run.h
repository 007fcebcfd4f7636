// A program or a scenario run to its end in a child process (Linux), its
// output captured and its time bounded: a hang fails the test that waits
// instead of blocking the suite. Built on the tools' one child process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace pondrix::test {

struct ChildOutcome {
  bool finished = false;  // false: still running at the deadline, then killed
  int exitCode = -1;      // -1 when it did not exit by itself
  int signal = 0;         // the signal that ended it, 0 for none
  bool skipped = false;   // runTestInChild: the body skipped; out says why
  std::string out;
  std::string err;
};

// Runs program with arguments in folder ("" for this one).
ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, std::chrono::milliseconds deadline = std::chrono::seconds(60));

// Runs body in a forked copy of this process; it exits with body's result,
// or 125 when body throws, and never runs anything of the caller's after it.
// Fork with no other threads running.
ChildOutcome runInChild(const std::function<int()>& body, std::chrono::milliseconds deadline);

// As above for a GoogleTest body: exit code 1 when it recorded a failure,
// else 0; a body that calls GTEST_SKIP comes back skipped, with its reason.
ChildOutcome runTestInChild(const std::function<void()>& body, std::chrono::milliseconds deadline);

}  // namespace pondrix::test
