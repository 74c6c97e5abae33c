/*
 * Folds elapsed time into one cycle and tells the period by subtracting lengths in order: with 3 s
 * disabled, 156.5 wraps to 3.5, half a second into autonomous with 14.5 left.
 */
#include "MatchCycle.h"

#include <cmath>

namespace demo {

MatchState MatchAt(double elapsed, double disabledSeconds) {
  const double cycle = disabledSeconds + kAutonomousSeconds + kTeleopSeconds;
  const double t = std::fmod(elapsed < 0 ? 0 : elapsed, cycle);
  if (t < disabledSeconds) return {MatchMode::kDisabled, 0.0, t};
  if (t < disabledSeconds + kAutonomousSeconds) {
    const double into = t - disabledSeconds;
    return {MatchMode::kAutonomous, kAutonomousSeconds - into, into};
  }
  const double into = t - disabledSeconds - kAutonomousSeconds;
  return {MatchMode::kTeleop, kTeleopSeconds - into, into};
}

}  // namespace demo
