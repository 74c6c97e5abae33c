#pragma once

// The robot loop: runs a Robot's StartUp once, then its hooks at a fixed period, on one
// thread, until stopped.
//
// Timing. Period k is due k periods after the first; its hooks see the loop time k × period
// (Robot::Time), whatever the wall clock says, so that what a robot computes from time is
// the same on a fast machine and a loaded one. A period whose hooks run past the start of
// the next is an overrun: it is counted (LoopStats::overruns), and the loop goes on with the
// first period still ahead, skipping the ones missed rather than running them back to
// back. The loop reads the time and waits through one seam (detail::LoopClock) and no
// other clock: by default the simulation's clock (halsim/Clock.h), on which time moves only
// while the loop waits, so that it is paused, stepped, slowed or run unthrottled with the
// rest of the simulation, and no period there is ever late.
//
// Threads. Start runs everything on a thread of the loop's own; Run and RunPeriods on the
// caller's. Either way only one thread runs the robot's hooks and the observer's calls at a
// time. Stop and Stats may be called from any other thread.
//
//     MyRobot robot;
//     halsim::robot::RobotLoop loop{robot};
//     std::string error;
//     if (!loop.Start(&error)) { report(error); return 1; }   // StartUp threw
//     ...                                                      // the robot runs
//     loop.Stop();

#include <cstdint>
#include <memory>
#include <string>

#include "halsim/robot/DriverStation.h"
#include "halsim/robot/Export.h"
#include "halsim/robot/Robot.h"

namespace halsim::robot {

namespace detail {
class LoopClock;
}

/// What the loop has done so far.
struct LoopStats {
  /// Seconds between two periods.
  double period = 0.0;
  /// The loop time of the last period run.
  double time = 0.0;
  /// Periods run.
  std::uint64_t periods = 0;
  /// Periods whose hooks ran past the start of the next period.
  std::uint64_t overruns = 0;
  /// Hook calls that threw (each hook is reported on its first throw only).
  std::uint64_t hookFailures = 0;
  /// The mode of the last period.
  Mode mode = Mode::kDisabled;
  /// Seconds the last period's work took (its observer calls and hooks).
  double lastBusy = 0.0;
};

/// Hears the loop, on the loop's thread: the host plays the driver station before each
/// period and publishes the loop's figures after it. The defaults do nothing but
/// HookFailed, which writes one line to standard error.
class HALSIM_ROBOT_API LoopObserver {
 public:
  virtual ~LoopObserver();
  /// Before each period's hooks, with the period's loop time.
  virtual void BeforePeriod(double time);
  /// After each period's hooks.
  virtual void AfterPeriod(const LoopStats& stats);
  /// A hook threw for the first time: its name ("TeleopPeriod") and what it threw.
  virtual void HookFailed(const char* hook, const char* what);
};

struct LoopOptions {
  /// Seconds between two periods, from kMinPeriod to kMaxPeriod.
  double period = Robot::kDefaultPeriod;
  /// Hears the loop; not owned, must outlive the loop. Null: HookFailed's default only.
  LoopObserver* observer = nullptr;
};

class HALSIM_ROBOT_API RobotLoop {
 public:
  /// The shortest and the longest period a loop runs at, in seconds.
  static constexpr double kMinPeriod = 0.001;
  static constexpr double kMaxPeriod = 1.0;

  /// A loop for `robot` (not owned; it must outlive the loop) on the simulation's clock
  /// (halsim/Clock.h), which waits for this loop from now on. Throws std::invalid_argument
  /// when the period is out of range or no number.
  explicit RobotLoop(Robot& robot, LoopOptions options = {});
  /// The same on another clock (not owned; it must outlive the loop), for tests.
  RobotLoop(Robot& robot, LoopOptions options, detail::LoopClock& clock);
  /// Stops the loop if it runs.
  ~RobotLoop();
  RobotLoop(const RobotLoop&) = delete;
  RobotLoop& operator=(const RobotLoop&) = delete;

  /// Runs StartUp on a thread of the loop's own and, once it returned, the periods there
  /// until Stop; returns when StartUp has returned. False, with what StartUp threw in
  /// `error`, when it threw: no period runs then, and the thread has ended. Throws
  /// std::logic_error when the loop runs already.
  bool Start(std::string* error = nullptr);
  /// Runs StartUp (unless it ran), then the periods on the caller's thread until Stop or
  /// Robot::RequestStop. False, with the error, when StartUp threw.
  bool Run(std::string* error = nullptr);
  /// Runs StartUp (unless it ran), then `count` periods on the caller's thread at once,
  /// without waiting and without counting overruns: each period's loop time is one period
  /// after the last. For tests of a robot's logic. False, with the error, when StartUp
  /// threw. Throws std::logic_error while Start's thread runs.
  bool RunPeriods(int count, std::string* error = nullptr);
  /// Ends the loop after the current period and waits for Start's thread to end. From any
  /// thread but the loop's own (a hook calls Robot::RequestStop instead); no-op when the
  /// loop does not run.
  void Stop();

  /// The loop's figures; any thread.
  LoopStats Stats() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace halsim::robot
