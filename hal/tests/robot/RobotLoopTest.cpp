// The robot loop: its hooks in order and on one thread, modes entered as the driver
// station changes, a throwing hook reported once while the loop goes on, overruns counted
// without periods piling up, and clean stops. Time is a ManualClock's, so nothing sleeps.

#include "halsim/robot/RobotLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CallbackRecorder.h"
#include "ManualClock.h"
#include "halsim/EncoderData.h"
#include "halsim/robot/Encoder.h"
#include "halsim/robot/Robot.h"
#include "halsim/robot/World.h"
#include "testkit/WaitUntil.h"

namespace halsim_test {
namespace {

using namespace std::chrono_literals;
using namespace halsim::robot;

// A robot that writes down every hook it runs, with the loop time it saw.
class RecordingRobot : public Robot {
 public:
  // Filled by Note on whichever thread runs the hooks, without a lock. A test may read this and
  // the other records only before the loop starts or after it has stopped.
  std::vector<std::string> calls;
  std::vector<double> times;
  // PhysicsPeriod writes here and not to calls, which is why it is absent from the expected lists
  // of hooks.
  std::vector<double> physicsSeconds;
  // Runs parallel to calls: entry n is the thread that ran hook n.
  std::vector<std::thread::id> threads;
  // It may throw. The hook is noted first, so a period that fails still appears in calls.
  std::function<void()> onTeleop;       // runs inside TeleopPeriod
  std::function<void()> onEveryPeriod;  // runs inside EveryPeriod
  bool throwInStartUp = false;

  using Robot::RequestStop;

 protected:
  void StartUp() override {
    Note("StartUp");
    // Thrown after the note, so that calls shows one attempt to start up.
    if (throwInStartUp) throw std::runtime_error{"the arm's encoder is missing"};
  }
  void EnterDisabled() override { Note("EnterDisabled"); }
  void DisabledPeriod() override { Note("DisabledPeriod"); }
  void EnterAutonomous() override { Note("EnterAutonomous"); }
  void AutonomousPeriod() override { Note("AutonomousPeriod"); }
  void EnterTeleop() override { Note("EnterTeleop"); }
  void TeleopPeriod() override {
    Note("TeleopPeriod");
    if (onTeleop) onTeleop();
  }
  void EnterTest() override { Note("EnterTest"); }
  void TestPeriod() override { Note("TestPeriod"); }
  void EveryPeriod() override {
    Note("EveryPeriod");
    times.push_back(Time());
    if (onEveryPeriod) onEveryPeriod();
  }
  void PhysicsPeriod(double seconds) override { physicsSeconds.push_back(seconds); }

 private:
  void Note(const char* hook) {
    calls.emplace_back(hook);
    threads.push_back(std::this_thread::get_id());
  }
};

// Plays the driver station from a script, one mode per period, and keeps what it hears.
class ScriptedStation : public LoopObserver {
 public:
  std::vector<Mode> script;  // the last mode holds once the script ends
  std::vector<std::pair<std::string, std::string>> failures;
  std::vector<LoopStats> reports;

  // The mode is set here, ahead of the period's hooks, so entry n of the script governs the period
  // n that runs, counted from 0. With no script the mode is left as the test set it.
  void BeforePeriod(double) override {
    if (script.empty()) return;
    // Once the script is used up, the index stays on its last entry: a script of one mode gives
    // index 0 in every period. The check for an empty script must come first, because size() - 1
    // would wrap round to a huge number.
    world::DriverStation::SetMode(script[std::min(m_period, script.size() - 1)]);
    ++m_period;
  }
  // Stored by value, so a report keeps the figures as they stood at the end of its own period.
  void AfterPeriod(const LoopStats& stats) override { reports.push_back(stats); }
  void HookFailed(const char* hook, const char* what) override {
    failures.emplace_back(hook, what);
  }

 private:
  // Counts the periods that ran, not their place in the schedule, and carries on when the loop is
  // run again.
  std::size_t m_period = 0;
};

// Runs RobotLoop over a robot that records its hooks and an observer that plays the driver
// station, then compares the records with what the loop should have done. Before a period the
// station sets the mode, the robot's hooks then run and write their notes, and the station
// receives the statistics afterwards. Most tests pass the manual clock and call Run or RunPeriods,
// which return when the periods are over; a few use Start and a thread of the loop's own. Each
// loop is local to its test, so it is destroyed before the robot, station and clock it refers to.
class RobotLoopTest : public SimulationTest {
 protected:
  RecordingRobot robot;
  ScriptedStation station;
  ManualClock clock;
};

// A period runs the entry hook if the mode changed, then the mode's hook, then EveryPeriod. The
// script ends by returning to disabled, so EnterDisabled must appear twice: entry follows each
// change, not the first visit alone.
TEST_F(RobotLoopTest, EachModeIsEnteredOnceThenRunEveryPeriod) {
  station.script = {Mode::kDisabled, Mode::kDisabled, Mode::kAutonomous, Mode::kAutonomous,
                    Mode::kTeleop,   Mode::kTest,     Mode::kDisabled};
  RobotLoop loop{robot, {0.02, &station}, clock};
  ASSERT_TRUE(loop.RunPeriods(7));
  const std::vector<std::string> expected{
      "StartUp",     "EnterDisabled",   "DisabledPeriod",   "EveryPeriod",    "DisabledPeriod",
      "EveryPeriod", "EnterAutonomous", "AutonomousPeriod", "EveryPeriod",    "AutonomousPeriod",
      "EveryPeriod", "EnterTeleop",     "TeleopPeriod",     "EveryPeriod",    "EnterTest",
      "TestPeriod",  "EveryPeriod",     "EnterDisabled",    "DisabledPeriod", "EveryPeriod"};
  EXPECT_EQ(robot.calls, expected);
  EXPECT_EQ(loop.Stats().periods, 7u);
  EXPECT_EQ(loop.Stats().mode, Mode::kDisabled);
  ASSERT_EQ(station.reports.size(), 7u);
  EXPECT_EQ(station.reports[4].mode, Mode::kTeleop);
}

TEST_F(RobotLoopTest, HooksSeeWholePeriodsOfLoopTime) {
  RobotLoop loop{robot, {0.05, &station}, clock};
  ASSERT_TRUE(loop.RunPeriods(4));
  // Loop time is the period's number times its length, which allows an exact comparison; 3 * 0.05
  // is 0.15000000000000002 in a double.
  EXPECT_EQ(robot.times, (std::vector<double>{0.0, 0.05, 0.1, 0.15000000000000002}));
  EXPECT_EQ(robot.physicsSeconds.front(), 0.0) << "no time passed before the first period";
  for (std::size_t i = 1; i < robot.physicsSeconds.size(); ++i) {
    EXPECT_NEAR(robot.physicsSeconds[i], 0.05, 1e-12) << "period " << i;
  }
  // A second run goes on where the first ended.
  ASSERT_TRUE(loop.RunPeriods(1));
  // Period 4 at 4 * 0.05: the second run neither starts again at 0 nor calls StartUp once more.
  EXPECT_DOUBLE_EQ(robot.times.back(), 0.2);
  EXPECT_EQ(std::count(robot.calls.begin(), robot.calls.end(), "StartUp"), 1);
}

// Broken once by reporting every throw: the observer heard five failures, stderr five lines.
TEST_F(RobotLoopTest, AThrowingHookIsReportedOnceByNameAndTheLoopGoesOn) {
  station.script = {Mode::kTeleop};
  robot.onTeleop = [] { throw std::runtime_error{"no arm"}; };
  RobotLoop loop{robot, {0.02, &station}, clock};
  ASSERT_TRUE(loop.RunPeriods(5));
  ASSERT_EQ(station.failures.size(), 1u);
  EXPECT_EQ(station.failures[0].first, "TeleopPeriod");
  EXPECT_EQ(station.failures[0].second, "no arm");
  // The statistics count all five throws although the observer heard of one.
  EXPECT_EQ(loop.Stats().hookFailures, 5u);
  EXPECT_EQ(std::count(robot.calls.begin(), robot.calls.end(), "EveryPeriod"), 5)
      << "the hooks after the failing one still ran";
}

// An int is thrown, so catching std::exception would not be enough to keep the loop alive. The
// captured text is compared whole, which also shows that three throws wrote one line.
TEST_F(RobotLoopTest, WithoutAnObserverAFailureIsOneLineOnStandardError) {
  // Set directly, since without an observer no script can choose the mode.
  world::DriverStation::SetMode(Mode::kTeleop);
  robot.onTeleop = [] { throw 42; };
  RobotLoop loop{robot, {0.02, nullptr}, clock};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loop.RunPeriods(3));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "robot: TeleopPeriod threw: something that is not a std::exception (reported once; "
            "the loop goes on)\n");
}

// The four ways of starting must agree: they return false and fill in the error, let no exception
// out, and stop after the one attempt at StartUp.
TEST_F(RobotLoopTest, AStartUpThatThrowsFailsTheStartAndRunsNoPeriod) {
  robot.throwInStartUp = true;
  const struct {
    const char* what;
    std::function<bool(RobotLoop&, std::string*)> start;
  } starts[] = {
      {"Start", [](RobotLoop& loop, std::string* error) { return loop.Start(error); }},
      {"Run", [](RobotLoop& loop, std::string* error) { return loop.Run(error); }},
      {"RunPeriods", [](RobotLoop& loop, std::string* error) { return loop.RunPeriods(3, error); }},
      {"StartUp", [](RobotLoop& loop, std::string* error) { return loop.StartUp(error); }},
  };
  for (const auto& s : starts) {
    // The robot is shared by the rows while the loop is new in each, so the calls of the previous
    // row have to go.
    robot.calls.clear();
    RobotLoop loop{robot, {0.02, &station}, clock};
    std::string error;
    EXPECT_FALSE(s.start(loop, &error)) << s.what;
    EXPECT_EQ(error, "StartUp threw: the arm's encoder is missing") << s.what;
    EXPECT_EQ(robot.calls, std::vector<std::string>{"StartUp"}) << s.what;
    EXPECT_EQ(loop.Stats().periods, 0u) << s.what;
  }
}

// Broken once by letting Finish always go to the very next slot: the four periods missed
// ran back to back, and the count stayed 0.
TEST_F(RobotLoopTest, AnOverrunIsCountedAndTheMissedPeriodsAreSkipped) {
  station.script = {Mode::kTeleop};
  int period = 0;
  robot.onTeleop = [&] {
    // The third period begins at 0.04 and ends at 0.13. The starts at 0.06, 0.08, 0.10 and 0.12
    // have passed by then, so the next period is the one at 0.14. That is one overrun, though four
    // periods were missed.
    if (++period == 3) clock.Advance(0.09);  // this one takes four and a half periods
  };
  robot.onEveryPeriod = [&] {
    // Run has no limit of its own, so the test needs this to end. The mode's hook comes before
    // EveryPeriod, so the count is already 6 in the sixth period, whose time has been recorded by
    // now.
    if (period == 6) robot.RequestStop();
  };
  RobotLoop loop{robot, {0.02, &station}, clock};
  ASSERT_TRUE(loop.Run());
  const std::vector<double> expected{0.0, 0.02, 0.04, 0.14, 0.16, 0.18};
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(robot.times.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(robot.times[i], expected[i], 1e-9) << "period " << i;
  }
  EXPECT_EQ(loop.Stats().overruns, 1u);
  // The physics step is the time since the period before, 0.14 - 0.04, and not the nominal 0.02.
  EXPECT_NEAR(robot.physicsSeconds[3], 0.10, 1e-9) << "the world catches up with the gap";
  ASSERT_GE(station.reports.size(), 3u);
  EXPECT_EQ(station.reports[2].overruns, 1u) << "the overrun shows in the period's own report";
  EXPECT_NEAR(station.reports[2].lastBusy, 0.09, 1e-9);
}

TEST_F(RobotLoopTest, StopFromAnotherThreadEndsTheLoopOnItsOwnThread) {
  // The shortest period allowed, because real time passes here and the test waits for three
  // periods.
  RobotLoop loop{robot, {RobotLoop::kMinPeriod, &station}};  // the steady clock
  ASSERT_TRUE(loop.Start());
  // Reads only the loop's statistics while the loop is running; the robot's own records wait until
  // Stop has returned.
  EXPECT_TRUE(testkit::WaitUntil(
      10s, [&] { return loop.Stats().periods >= 3; }, 1ms));
  loop.Stop();
  // Taken after Stop has returned and compared again further down, so a period still running late
  // would change the number.
  const auto periods = loop.Stats().periods;
  ASSERT_FALSE(robot.threads.empty());
  for (const auto& thread : robot.threads) {
    EXPECT_EQ(thread, robot.threads.front()) << "every hook on one thread";
  }
  EXPECT_NE(robot.threads.front(), std::this_thread::get_id());
  EXPECT_EQ(loop.Stats().periods, periods) << "no period after Stop returned";
  loop.Stop();  // a second stop is harmless
}

// How a host starts a robot before anything else writes the simulation: StartUp on its own
// thread and no period, then Start runs the periods without running StartUp again.
TEST_F(RobotLoopTest, StartUpAloneRunsNoPeriodAndStartThenRunsOnlyThePeriods) {
  RobotLoop loop{robot, {RobotLoop::kMinPeriod, &station}};  // the steady clock
  ASSERT_TRUE(loop.StartUp());
  EXPECT_EQ(robot.calls, std::vector<std::string>{"StartUp"});
  // Exactly one entry, this thread: StartUp runs on the caller's thread and does not start the
  // loop's own.
  EXPECT_EQ(robot.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(loop.Stats().periods, 0u);
  ASSERT_TRUE(loop.StartUp()) << "a second StartUp is no error";
  ASSERT_TRUE(loop.Start());
  EXPECT_TRUE(testkit::WaitUntil(
      10s, [&] { return loop.Stats().periods >= 2; }, 1ms));
  loop.Stop();
  EXPECT_EQ(std::count(robot.calls.begin(), robot.calls.end(), "StartUp"), 1);
  ASSERT_GE(robot.threads.size(), 2u);
  // Entry 0 belongs to StartUp on this thread, so entry 1 is the first hook that the loop's thread
  // ran.
  EXPECT_NE(robot.threads[1], std::this_thread::get_id()) << "the periods on the loop's thread";
}

// Starting a loop that already runs is misuse and throws std::logic_error, unlike a StartUp that
// fails, which returns false. After Stop the same loop can be used again.
TEST_F(RobotLoopTest, RunPeriodsIsRefusedWhileTheLoopRunsOnItsThread) {
  RobotLoop loop{robot, {RobotLoop::kMinPeriod, &station}, clock};
  robot.onEveryPeriod = [] {};
  ASSERT_TRUE(loop.Start());
  EXPECT_THROW(loop.RunPeriods(1), std::logic_error);
  EXPECT_THROW(loop.Start(), std::logic_error);
  EXPECT_THROW(loop.StartUp(), std::logic_error);
  loop.Stop();
  EXPECT_TRUE(loop.RunPeriods(1)) << "once stopped it may run again";
}

TEST_F(RobotLoopTest, APeriodOutOfRangeIsRefused) {
  // 0.0009 lies just under the minimum and 1.5 above the maximum. NaN needs a row of its own,
  // because a check for too small or too large is false for it both times.
  for (const double period : {0.0, -0.02, 0.0009, 1.5, std::nan("")}) {
    EXPECT_THROW((RobotLoop{robot, {period, nullptr}, clock}), std::invalid_argument) << period;
  }
  // The maximum itself is allowed. The extra parentheses keep the commas inside the braces from
  // splitting the macro's argument.
  EXPECT_NO_THROW((RobotLoop{robot, {RobotLoop::kMaxPeriod, nullptr}, clock}));
}

// The encoder is reset inside the second period. The flag must outlast that period, so that it can
// still be seen when RunPeriods returns, and be down again after the third.
TEST_F(RobotLoopTest, AnEncoderResetShowsForOnePeriod) {
  Encoder encoder{0};
  // A count other than 0, so that the 0 read later can only come from the reset.
  world::Encoder{0}.SetCount(77);
  int period = 0;
  robot.onEveryPeriod = [&] {
    if (++period == 2) encoder.Reset();
  };
  RobotLoop loop{robot, {0.02, &station}, clock};
  ASSERT_TRUE(loop.RunPeriods(2));
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 1);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 0);
  ASSERT_TRUE(loop.RunPeriods(1));
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 0);
}

}  // namespace
}  // namespace halsim_test
