// The host's driver station played on the robot loop's time: the demo robot follows the
// match cycle, and the match is the same however the loop is timed.

#include "MatchPlayer.h"

#include <gtest/gtest.h>
#include <halsim/ChannelCounts.h>
#include <halsim/DriverStationData.h>
#include <halsim/PWMData.h>
#include <halsim/RelayData.h>
#include <halsim/robot/RobotLoop.h>

#include <cmath>

#include "DemoRobot.h"

namespace {

class PlayTheMatch : public halsim::robot::LoopObserver {
 public:
  explicit PlayTheMatch(const demo::MatchPlayer& player) : m_player{player} {}
  void BeforePeriod(double time) override { m_player.Play(time); }

 private:
  const demo::MatchPlayer& m_player;
};

TEST(MatchPlayer, TheDemoRobotFollowsTheMatchCycle) {
  HALSIM_ResetSimulation();
  demo::DemoRobot robot;
  const demo::MatchPlayer player{4, 3.0};
  PlayTheMatch observer{player};
  halsim::robot::RobotLoop loop{robot, {0.02, &observer}};
  // Periods until the loop time reaches `seconds` (the first period is at 0).
  const auto runTo = [&](double seconds) {
    const auto done = loop.Stats().periods;
    const auto until = static_cast<int>(std::lround(seconds / 0.02)) + 1;
    ASSERT_TRUE(loop.RunPeriods(until - static_cast<int>(done)));
    ASSERT_NEAR(loop.Stats().time, seconds, 1e-9);
  };

  runTo(1.0);
  EXPECT_EQ(HALSIM_GetDriverStationEnabled(), 0);
  EXPECT_EQ(HALSIM_GetDriverStationDsAttached(), 1);
  EXPECT_EQ(HALSIM_GetDriverStationAllianceStationId(), 4);
  EXPECT_EQ(HALSIM_GetPWMSpeed(0), 0.0);
  EXPECT_EQ(HALSIM_GetRelayForward(0), 0);

  runTo(4.0);
  EXPECT_EQ(HALSIM_GetDriverStationEnabled(), 1);
  EXPECT_EQ(HALSIM_GetDriverStationAutonomous(), 1);
  EXPECT_DOUBLE_EQ(HALSIM_GetDriverStationMatchTime(), 14.0);
  EXPECT_GT(HALSIM_GetPWMSpeed(0), 0.0);
  EXPECT_EQ(HALSIM_GetRelayForward(0), 1);

  runTo(30.0);
  EXPECT_EQ(HALSIM_GetDriverStationAutonomous(), 0);
  EXPECT_EQ(HALSIM_GetDriverStationTest(), 0);
  EXPECT_GT(HALSIM_GetPWMSpeed(1), 0.0);
}

}  // namespace
