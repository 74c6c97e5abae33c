#pragma once

// The driver station's match cycle, on repeat: disabled for a while, then autonomous for
// 15 s, then teleoperated for 135 s, with the match time counting down in each period.

namespace demo {

enum class MatchMode { kDisabled, kAutonomous, kTeleop };

struct MatchState {
  MatchMode mode = MatchMode::kDisabled;
  /// Seconds left in the current period; 0 while disabled.
  double matchTime = 0.0;
  /// Seconds since the current period began.
  double periodTime = 0.0;
};

inline constexpr double kAutonomousSeconds = 15.0;
inline constexpr double kTeleopSeconds = 135.0;

/// The state `elapsed` seconds after the cycle started, with `disabledSeconds` of
/// disabled time at the start of every cycle.
MatchState MatchAt(double elapsed, double disabledSeconds);

}  // namespace demo
