// The bounded wait: how often it tries, what it returns, and that it ends. No case depends
// on how fast the machine is: the budgets are either zero or far longer than the tries take.

#include "testkit/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace testkit {
namespace {

using namespace std::chrono_literals;

constexpr auto kAmple = 60s;

TEST(WaitUntil, TriesUntilTheConditionHoldsAndSaysSo) {
  for (int needed : {1, 2, 5}) {
    int tries = 0;
    EXPECT_TRUE(WaitUntil(kAmple, [&] { return ++tries == needed; })) << needed;
    EXPECT_EQ(tries, needed) << "it went on trying after the condition held";
  }
}

TEST(WaitUntil, TriesOnceAndFailsWhenTheDeadlineHasPassed) {
  int tries = 0;
  EXPECT_FALSE(WaitUntil(0s, [&] {
    ++tries;
    return false;
  }));
  EXPECT_EQ(tries, 1);
}

TEST(WaitUntil, HoldingAtTheOnlyTryIsSuccessEvenWithNoTimeLeft) {
  EXPECT_TRUE(WaitUntil(0s, [] { return true; }));
}

TEST(WaitUntil, SharedDeadlineEndsLaterWaitsAtOnce) {
  const Deadline deadline{0s};
  int tries = 0;
  const auto never = [&] {
    ++tries;
    return false;
  };
  EXPECT_FALSE(WaitUntil(deadline, never, 1ms));
  EXPECT_FALSE(WaitUntil(deadline, never, 1ms));
  EXPECT_EQ(tries, 2);
}

TEST(Deadline, LeftIsNeverNegativeAndNeverMoreThanTheBudget) {
  EXPECT_TRUE(Deadline{0s}.Passed());
  EXPECT_EQ(Deadline{0s}.Left(), 0ms);
  EXPECT_EQ(Deadline{-5s}.Left(), 0ms);
  const Deadline ample{kAmple};
  EXPECT_FALSE(ample.Passed());
  EXPECT_LE(ample.Left(), kAmple);
  EXPECT_GT(ample.Left(), 0ms);
}

}  // namespace
}  // namespace testkit
