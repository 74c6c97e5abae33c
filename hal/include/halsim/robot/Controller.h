#pragma once

// The robot controller itself: its user button and its power.

#include <cstdint>

#include "halsim/robot/Export.h"

namespace halsim::robot {

/// The controller's three user power rails.
enum class Rail { k6V, k5V, k3V3 };

/// The controller's user button and power readings. It claims nothing: a robot may hold
/// several, each counting the button's presses on its own.
class HALSIM_ROBOT_API Controller {
 public:
  /// Starts counting presses of the user button; one held at this moment is no press.
  Controller();
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  /// Whether the user button is pressed now.
  bool GetUserButton() const;
  /// The presses (changes to pressed) since the last call, or since construction. Presses
  /// are heard as they happen, so a release and a press between two periods still count.
  /// Call it from one thread (the loop's).
  unsigned int TakeUserButtonPresses();

  /// The battery (input) voltage, in volts.
  double GetBatteryVoltage() const;
  /// The input current, in amperes.
  double GetInputCurrent() const;
  /// A user rail's voltage, in volts.
  double GetRailVoltage(Rail rail) const;
  /// A user rail's current, in amperes.
  double GetRailCurrent(Rail rail) const;
  /// Whether a user rail is on.
  bool GetRailEnabled(Rail rail) const;
  /// How many faults a user rail has had.
  int GetRailFaults(Rail rail) const;
  /// Turns a user rail on or off.
  void SetRailEnabled(Rail rail, bool enabled);

 private:
  std::uint64_t m_pressesTaken = 0;
};

}  // namespace halsim::robot
