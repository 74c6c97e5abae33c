#pragma once

// The host's driver station: plays the match cycle (MatchCycle.h) on the robot loop's
// time, whatever robot runs, so that a robot program sees itself disabled, then in
// autonomous, then in teleop, on repeat, at the alliance station the host was given.

#include <cstdint>

namespace demo {

class MatchPlayer {
 public:
  /// `allianceStation` 0 to 5 for red 1 to blue 3; `disabledSeconds` of disabled time open
  /// every cycle.
  MatchPlayer(int32_t allianceStation, double disabledSeconds);

  /// Sets the driver station as it stands `time` seconds into the loop.
  void Play(double time) const;

 private:
  int32_t m_allianceStation;
  double m_disabledSeconds;
};

}  // namespace demo
