// The kit's child process: whatever its body does, the child ends there and
// the caller hears how. A child that ran on into the caller's code would run
// the rest of this program a second time, beside the first.
#include "support/child_run.h"

#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

namespace pondrix::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kDeadline = 30s;

TEST(ChildRun, AChildEndsWithItsBodyWhateverTheBodyDoes) {
  const struct {
    const char* name;
    std::function<int()> body;
    int exitCode;
    const char* stderrHas;
  } cases[] = {
      {"returns", [] { return 3; }, 3, ""},
      {"throws a std::exception", []() -> int { throw std::runtime_error("the body gave up"); }, 125,
       "the body gave up"},
      {"throws something else", []() -> int { throw 42; }, 125, "unknown type"},
  };
  for (const auto& c : cases) {
    const ChildOutcome outcome = runInChild(c.body, kDeadline);
    ASSERT_TRUE(outcome.finished) << c.name;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.stderrHas)) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name << ": the child ran on into this program";
  }
}

TEST(ChildRun, ATestBodySaysWhetherItFailedOrSkippedAndWhy) {
  const struct {
    const char* name;
    std::function<void()> body;
    int exitCode;
    bool skipped;
    const char* stdoutHas;
  } cases[] = {
      {"passes", [] {}, 0, false, ""},
      {"fails", [] { ADD_FAILURE() << "in the child"; }, 1, false, ""},
      {"skips", [] { GTEST_SKIP() << "nothing to test here"; }, 77, true, "nothing to test here"},
      {"throws", [] { throw std::runtime_error("the test gave up"); }, 125, false, ""},
  };
  for (const auto& c : cases) {
    const ChildOutcome outcome = runTestInChild(c.body, kDeadline);
    ASSERT_TRUE(outcome.finished) << c.name;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << ": " << outcome.out << outcome.err;
    EXPECT_EQ(outcome.skipped, c.skipped) << c.name;
    EXPECT_THAT(outcome.out, HasSubstr(c.stdoutHas)) << c.name;
    EXPECT_THAT(outcome.out, ::testing::Not(HasSubstr("[ RUN"))) << c.name << ": the child ran on";
  }
}

}  // namespace
}  // namespace pondrix::test
