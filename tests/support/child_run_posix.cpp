#include <gtest/gtest.h>

#include "support/child_run.h"
#include "support/waiting.h"

namespace pondrix::test {
namespace {

ChildOutcome finish(ChildProcess& child, std::chrono::milliseconds deadline) {
  ChildOutcome outcome;
  outcome.finished = child.waitEnd(scaled(deadline));
  child.kill();
  outcome.exitCode = child.exitCode().value_or(-1);
  outcome.signal = child.endSignal();
  outcome.out = child.takeStdout();
  outcome.err = child.stderrText();
  return outcome;
}

}  // namespace

ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, std::chrono::milliseconds deadline) {
  ChildProcess child = ChildProcess::program(program, arguments, {folder, true});
  return finish(child, deadline);
}

ChildOutcome runInChild(const std::function<int()>& body, std::chrono::milliseconds deadline) {
  ChildProcess child(body, {});
  return finish(child, deadline);
}

ChildOutcome runTestInChild(const std::function<void()>& body, std::chrono::milliseconds deadline) {
  return runInChild(
      [&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
      },
      deadline);
}

}  // namespace pondrix::test
