/*
 * Checks MatchAt at and between the period boundaries of a 153 s cycle (3 + 15 + 135): 153 wraps
 * to disabled, 150 leaves 3 s of teleop, and a negative time counts as 0.
 */
#include "MatchCycle.h"

#include <gtest/gtest.h>

using demo::MatchAt;
using demo::MatchMode;

TEST(MatchCycle, RunsDisabledAutonomousTeleopOnRepeat) {
  const struct {
    double elapsed;
    MatchMode mode;
    double matchTime;
  } rows[] = {
      {0.0, MatchMode::kDisabled, 0.0},    {2.9, MatchMode::kDisabled, 0.0},
      {3.0, MatchMode::kAutonomous, 15.0}, {10.0, MatchMode::kAutonomous, 8.0},
      {18.0, MatchMode::kTeleop, 135.0},   {150.0, MatchMode::kTeleop, 3.0},
      {153.0, MatchMode::kDisabled, 0.0},  {156.5, MatchMode::kAutonomous, 14.5},
      {-1.0, MatchMode::kDisabled, 0.0},
  };
  for (const auto& row : rows) {
    const auto state = MatchAt(row.elapsed, 3.0);
    EXPECT_EQ(state.mode, row.mode) << "at " << row.elapsed << " s";
    EXPECT_DOUBLE_EQ(state.matchTime, row.matchTime) << "at " << row.elapsed << " s";
  }
}
