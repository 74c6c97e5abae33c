#pragma once

// The simulated world around a robot: what its sensors read and what its driver station
// says. A physics model (Robot::PhysicsPeriod), the host that plays the driver station,
// and a test of a robot's logic write it here; a robot's own code reads it through its
// devices. Each class is a view of one channel: it claims nothing and marks nothing
// initialised, so that the world can feed a channel the robot owns.
//
//     void MyRobot::PhysicsPeriod(double seconds) {
//       // the arm's motor turns its encoder: 800 pulses a second at full speed
//       m_armEncoderWorld.AddCount(m_arm.Get() * 800.0 * seconds);
//     }
//
// Any thread may call these.

#include "halsim/robot/Controller.h"
#include "halsim/robot/DriverStation.h"
#include "halsim/robot/Export.h"
#include "halsim/robot/Relay.h"

namespace halsim::robot::world {

/// What a PWM output shows: the speed, position and raw pulse width the robot set.
class HALSIM_ROBOT_API PwmOutput {
 public:
  explicit PwmOutput(int channel) noexcept : m_channel{channel} {}
  double GetSpeed() const;
  double GetPosition() const;
  int GetRaw() const;
  /// Whether a robot holds the channel.
  bool IsInitialized() const;

 private:
  int m_channel;
};

/// What a relay shows.
class HALSIM_ROBOT_API RelayOutput {
 public:
  explicit RelayOutput(int channel) noexcept : m_channel{channel} {}
  Relay::State Get() const;

 private:
  int m_channel;
};

/// What a DIO line shows, and, for an input, its level.
class HALSIM_ROBOT_API DigitalLine {
 public:
  explicit DigitalLine(int channel) noexcept : m_channel{channel} {}
  bool Get() const;
  /// Sets the level of an input line (a switch closing); no effect on an output, which only
  /// the robot drives. Returns whether the line took it.
  bool Set(bool high);
  bool IsInput() const;

 private:
  int m_channel;
};

/// What an analog input reads.
class HALSIM_ROBOT_API AnalogInput {
 public:
  explicit AnalogInput(int channel) noexcept : m_channel{channel} {}
  double GetVoltage() const;
  /// Sets the voltage the input reads, in volts.
  void SetVoltage(double volts);

 private:
  int m_channel;
};

/// What an analog output shows.
class HALSIM_ROBOT_API AnalogOutput {
 public:
  explicit AnalogOutput(int channel) noexcept : m_channel{channel} {}
  double GetVoltage() const;

 private:
  int m_channel;
};

/// What a digital PWM generator shows.
class HALSIM_ROBOT_API DigitalPwm {
 public:
  explicit DigitalPwm(int generator) noexcept : m_generator{generator} {}
  double GetDutyCycle() const;

 private:
  int m_generator;
};

/// An encoder's pulses as the world makes them.
class HALSIM_ROBOT_API Encoder {
 public:
  explicit Encoder(int channel) noexcept : m_channel{channel} {}
  int GetCount() const;
  /// Sets the count.
  void SetCount(int count);
  /// Adds `pulses` (whole pulses, saturating at the limits of int) in one step, so that a
  /// count a client writes meanwhile is counted on from, not overwritten. Returns the new
  /// count. For fractions, keep the remainder yourself (see PulseAccumulator).
  int AddCount(int pulses);
  /// Sets the seconds between the last two pulses; the maximum period or more is stopped.
  void SetPeriod(double seconds);
  double GetPeriod() const;
  /// Sets the direction of the last movement: true for forward.
  void SetDirection(bool forward);
  bool GetDirection() const;
  /// Whether the robot asked for the count to run the other way.
  bool IsReversed() const;
  /// Whether the robot reset the encoder in this period.
  bool WasReset() const;
  /// The robot's maximum period.
  double GetMaxPeriod() const;

 private:
  int m_channel;
};

/// Whole pulses out of a movement measured in fractions of a pulse: what a physics model
/// adds to an encoder each period, keeping the remainder for the next.
class HALSIM_ROBOT_API PulseAccumulator {
 public:
  /// Adds `pulses` (any real number) and returns the whole pulses to count now, rounded
  /// toward zero; the rest is kept.
  int Take(double pulses) noexcept;
  /// Forgets the remainder (after the encoder was reset).
  void Clear() noexcept { m_remainder = 0.0; }

 private:
  double m_remainder = 0.0;
};

/// The controller's power and button as the world makes them.
class HALSIM_ROBOT_API ControllerPower {
 public:
  ControllerPower() = delete;
  static void SetBatteryVoltage(double volts);
  static void SetInputCurrent(double amperes);
  static void SetRailVoltage(Rail rail, double volts);
  static void SetRailCurrent(Rail rail, double amperes);
  static void SetRailFaults(Rail rail, int faults);
  /// Presses (true) or releases the user button.
  static void SetUserButton(bool pressed);
};

/// The driver station, played by the host or a test.
class HALSIM_ROBOT_API DriverStation {
 public:
  DriverStation() = delete;
  /// Sets the mode: kDisabled disables the robot and clears autonomous and test; the others
  /// enable it in that mode.
  static void SetMode(Mode mode);
  static void SetEStop(bool stopped);
  static void SetAttached(bool attached);
  static void SetFmsAttached(bool attached);
  static void SetMatchTime(double seconds);
  /// Sets the alliance and station (1 to 3); refused (false, no change) for another station
  /// or kUnknown.
  static bool SetStation(Alliance alliance, int station);
  /// Sets the station by the driver station's id: 0 to 5 for red 1 to blue 3.
  static void SetStationId(int id);
};

/// Puts every simulated value back as an unconfigured controller reports it and drops every
/// change callback: for a test, before it makes its robot. Throws std::logic_error while any
/// device holds a channel (it would read as unconfigured while in use). No other thread may
/// use the simulation meanwhile.
HALSIM_ROBOT_API void ResetSimulation();

}  // namespace halsim::robot::world
