#pragma once

// A small robot program that drives every simulated device family through the HAL
// simulation library, so that a client sees a living robot and every writable entry
// changes something:
//
//   - the driver station runs a match cycle on repeat (disabled, autonomous, teleop);
//   - PWM 0 and 1 drive the wheels, encoders 0 and 1 count their motion; writing an
//     encoder's direction flips the way it counts (its reverse-direction flag);
//   - PWM 2 drives the arm toward the target set by analog input 0 (a potentiometer,
//     0 to 5 V) and stops while DIO 0 (a limit switch, an input) reads true; encoder 2 is
//     the arm's position, so writing its count moves the arm's idea of where it is;
//   - each press of the controller's button (a change to pressed, heard through the HAL's
//     change callback, so that a release and a press between two loop iterations still
//     count) resets the encoders; the battery sags with the motors' draw;
//   - relay 0 lights while enabled (forward) and while the limit switch is pressed
//     (reverse), digital PWM 0 shows the arm's target, analog output 0 its position and
//     analog output 1 the distance driven.
//
// Step() runs one loop iteration on the caller's thread; Start() runs it at a fixed
// period of the simulated clock (halsim/Clock.h) on a thread of its own until Stop(): the
// iteration at each tick sees the tick's time, so that a run on an unthrottled clock makes
// the same changes, in the same order, every time.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include <halsim/Clock.h>
#include <halsim/Types.h>

namespace demo {

struct RobotOptions {
  /// Seconds between two loop iterations.
  double period = 0.02;
  /// The alliance station id, 0 to 5 for red 1 to blue 3.
  int32_t allianceStation = 0;
  /// Seconds of disabled time at the start of every match cycle.
  double disabledSeconds = 3.0;
};

class DemoRobot {
 public:
  explicit DemoRobot(RobotOptions options);
  ~DemoRobot();
  DemoRobot(const DemoRobot&) = delete;
  DemoRobot& operator=(const DemoRobot&) = delete;

  /// Configures the devices as the robot program's start-up would, and starts listening
  /// for presses of the controller's button.
  void Init();
  /// One loop iteration, `elapsed` seconds after the program started.
  void Step(double elapsed);

  /// Runs Init, then Step at each tick of the period on the simulated clock (the first at
  /// the clock's time now), on a thread of its own.
  void Start();
  /// Stops the loop and waits for it; safe to call when not started.
  void Stop();

 private:
  struct Wheel {
    double fraction = 0.0;      // counts not yet whole
    bool reversed = false;      // the encoder's reverse-direction flag, as the robot set it
    bool lastDirection = true;  // the direction the robot last reported
  };

  void RunMatch(double elapsed, bool& enabled, bool& autonomous, double& periodTime);
  /// The HAL's change callback of the controller: counts each change of the button to
  /// pressed. Runs on the thread of whoever set the field (a client's write-back, say).
  static void OnControllerChange(const char* name, void* robot, const HAL_Value* value);
  void HandleButton();
  void DriveEncoder(int32_t encoder, double speed);
  void Run(HALSIM_ClockWaiter* waiter);

  RobotOptions m_options;
  std::array<Wheel, 3> m_wheels{};
  /// Presses heard since the last loop iteration took them.
  std::atomic<unsigned int> m_presses{0};

  HALSIM_ClockWaiter* m_waiter = nullptr;
  std::thread m_thread;
};

}  // namespace demo
