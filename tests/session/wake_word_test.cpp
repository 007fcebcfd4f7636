// The word a session's waiters sleep on: no bump is lost between a
// waiter's look and its sleep, and a sleeper wakes for a bump or its time.
#include "session/wake_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = 30s;  // a bound that only a lost wake reaches

TEST(WakeWordTest, ABumpBeforeTheSleepIsNotLost) {
  WakeWord word;
  const std::uint32_t seen = word.current();
  word.bump();
  EXPECT_NE(word.current(), seen);
  const auto start = Clock::now();
  word.waitWhile(seen, start + kGenerous);
  EXPECT_LT(Clock::now() - start, kGenerous);
}

TEST(WakeWordTest, ABumpWakesEverySleeper) {
  WakeWord word;
  const std::uint32_t seen = word.current();
  const auto until = Clock::now() + kGenerous;
  const auto sleeper = [&] {
    // Woken early only spuriously: sleep again until the word moves.
    while (word.current() == seen && Clock::now() < until) word.waitWhile(seen, until);
    return Clock::now() < until;
  };
  auto first = std::async(std::launch::async, sleeper);
  auto second = std::async(std::launch::async, sleeper);
  std::this_thread::sleep_for(20ms);  // most likely asleep by now; either way they must wake
  word.bump();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

TEST(WakeWordTest, ASleeperWithNoBumpWakesAtItsTime) {
  WakeWord word;
  const auto until = Clock::now() + 50ms;
  while (Clock::now() < until) word.waitWhile(word.current(), until);
  EXPECT_GE(Clock::now(), until);
}

TEST(WakeWordTest, ATimeLongPastOrNeverIsAnAnswer) {
  WakeWord word;
  word.waitWhile(word.current(), SteadyTime{});  // the epoch of the steady clock: past
  const std::uint32_t seen = word.current();
  auto sleeper = std::async(std::launch::async, [&] {
    while (word.current() == seen) word.waitWhile(seen, SteadyTime::max());
  });
  std::this_thread::sleep_for(20ms);
  word.bump();
  EXPECT_EQ(sleeper.wait_for(kGenerous), std::future_status::ready);
}

}  // namespace
}  // namespace pondrix
