/*
 * Both run and runInChild make a ChildProcess and pass it to finish, which waits, kills and
 * gathers the outcome. runTestInChild wraps its body for runInChild, so the test's verdict leaves
 * the child as an exit code and a skip's reason as stdout text.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "support/child_run.h"
#include "support/waiting.h"

namespace pondrix::test {
namespace {

// The exit code of a child body that skipped, as automake's tests use it.
constexpr int kSkipped = 77;

ChildOutcome finish(ChildProcess& child, std::chrono::milliseconds deadline) {
  ChildOutcome outcome;
  // Taken before the kill, so it tells of the deadline alone; the exit code, signal and output are
  // read after the kill.
  outcome.finished = child.waitEnd(scaled(deadline));
  child.kill();
  outcome.exitCode = child.exitCode().value_or(-1);
  outcome.signal = child.endSignal();
  outcome.out = child.takeStdout();
  outcome.err = child.stderrText();
  return outcome;
}

// The skip's reason goes to the child's stdout, for the parent to repeat.
void printSkipReason() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  const ::testing::TestResult& result = *test->result();
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.skipped()) std::printf("%s\n", part.message());
  }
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
  ChildOutcome outcome = runInChild(
      [&] {
        body();
        // Failure is asked first, so a body that both fails and skips comes back as 1, not as
        // skipped.
        if (::testing::Test::HasFailure()) return 1;
        if (!::testing::Test::IsSkipped()) return 0;
        printSkipReason();
        return kSkipped;
      },
      deadline);
  // 77 stays in exitCode as well, so a skipped body does not read as a plain 0.
  outcome.skipped = outcome.exitCode == kSkipped;
  return outcome;
}

}  // namespace pondrix::test
