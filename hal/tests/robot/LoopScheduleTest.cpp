// When the robot loop's periods are due: on time, late by less than a period, and late by
// several, which skips the periods missed instead of running them back to back.

#include "robot/LoopSchedule.h"

#include <gtest/gtest.h>

namespace {

using halsim::robot::detail::LoopSchedule;

TEST(LoopSchedule, AnOverrunSkipsToTheFirstPeriodStillAhead) {
  const struct {
    const char* what;
    double endedAt;  // when period 0's work ended, the loop having begun at 10 s
    bool overrun;
    std::uint64_t next;
  } cases[] = {
      {"early", 10.001, false, 1},
      {"right at the next start", 10.02, false, 1},
      {"just past the next start", 10.0201, true, 2},
      {"three periods late", 10.065, true, 4},
      {"two and a half periods late", 10.05, true, 3},
  };
  for (const auto& c : cases) {
    LoopSchedule schedule{0.02};
    schedule.Begin(10.0, 0);
    EXPECT_DOUBLE_EQ(schedule.Due(), 10.0) << c.what;
    EXPECT_EQ(schedule.Finish(c.endedAt), c.overrun) << c.what;
    EXPECT_EQ(schedule.Slot(), c.next) << c.what;
    EXPECT_GT(schedule.Due(), c.endedAt - 1e-12) << c.what << ": the next period is not behind";
    EXPECT_DOUBLE_EQ(schedule.LoopTime(), static_cast<double>(c.next) * 0.02) << c.what;
  }
}

TEST(LoopSchedule, PeriodsKeepTheirPlaceWithoutDrift) {
  LoopSchedule schedule{0.01};
  schedule.Begin(0.0, 0);
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(schedule.Finish(schedule.Due()));
  EXPECT_EQ(schedule.Slot(), 100000u);
  EXPECT_DOUBLE_EQ(schedule.Due(), 1000.0);
}

TEST(LoopSchedule, BeginGoesOnFromAnEarlierSlot) {
  LoopSchedule schedule{0.5};
  schedule.Begin(100.0, 6);
  EXPECT_DOUBLE_EQ(schedule.Due(), 100.0);
  EXPECT_DOUBLE_EQ(schedule.LoopTime(), 3.0);
  EXPECT_FALSE(schedule.Finish(100.1));
  EXPECT_DOUBLE_EQ(schedule.Due(), 100.5);
}

}  // namespace
