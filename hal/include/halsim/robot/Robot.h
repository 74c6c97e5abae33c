#pragma once

// The base of a robot program: the hooks the robot loop (RobotLoop) calls, all on the
// loop's one thread, one at a time.
//
//     class MyRobot : public halsim::robot::Robot {
//      protected:
//       void TeleopPeriod() override { m_drive.Set(0.5); }
//
//      private:
//       halsim::robot::PwmMotor m_drive{0};  // claimed when the robot is made
//     };
//
// Each period the loop runs, in this order: PhysicsPeriod (the simulated world catches up
// with the time since the last period), then, when the driver station's mode changed, the
// new mode's Enter hook, then the mode's Period hook, then EveryPeriod. A hook that throws
// is reported once (by name) and the loop goes on.

#include <atomic>

#include "halsim/robot/DriverStation.h"
#include "halsim/robot/Export.h"

namespace halsim::robot {

class RobotLoop;

class HALSIM_ROBOT_API Robot {
 public:
  /// The period a loop runs at unless told otherwise, in seconds.
  static constexpr double kDefaultPeriod = 0.02;

  Robot();
  virtual ~Robot();
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;

 protected:
  /// Once, before the first period: set up what the robot needs. A throw here fails the
  /// start (the host reports it and stops); devices may also be made in the constructor.
  virtual void StartUp() {}

  /// On entering each mode, then every period in it.
  virtual void EnterDisabled() {}
  virtual void DisabledPeriod() {}
  virtual void EnterAutonomous() {}
  virtual void AutonomousPeriod() {}
  virtual void EnterTeleop() {}
  virtual void TeleopPeriod() {}
  virtual void EnterTest() {}
  virtual void TestPeriod() {}
  /// Every period, whatever the mode, after the mode's hooks.
  virtual void EveryPeriod() {}

  /// Every period, before the robot's own hooks: moves the simulated world (the sensors,
  /// through halsim/robot/World.h) on by `seconds`, the loop time since the last period,
  /// from the outputs the robot set then (0 in the first period; more than one period after
  /// an overrun). Robots without a physics model leave it empty.
  virtual void PhysicsPeriod(double seconds) { static_cast<void>(seconds); }

  /// The current period's loop time: seconds since the loop's first period, a whole number
  /// of periods (0 during StartUp).
  double Time() const noexcept { return m_time; }
  /// Seconds between two periods.
  double Period() const noexcept { return m_period; }
  /// The mode of the current period.
  Mode CurrentMode() const noexcept { return m_mode; }
  /// Ends the loop after the current period (from a hook, or any thread).
  void RequestStop() noexcept { m_stopRequested.store(true, std::memory_order_release); }

 private:
  friend class RobotLoop;

  double m_time = 0.0;
  double m_period = kDefaultPeriod;
  Mode m_mode = Mode::kDisabled;
  std::atomic<bool> m_stopRequested{false};
};

}  // namespace halsim::robot
