#pragma once

// The simulated clock's table (see ostrel/SimulationClock.h): its entries' paths, spelled
// once for the server's clock room, which publishes them, and the client's recorder, which
// stamps a recording with them.

#include <string_view>

namespace ostrel::detail::clock {

inline constexpr std::string_view kTableName = "clock";
inline constexpr std::string_view kTimePath = "clock/time";
inline constexpr std::string_view kPlayingPath = "clock/playing";
inline constexpr std::string_view kSpeedPath = "clock/speed";
inline constexpr std::string_view kStepPath = "clock/step";
inline constexpr std::string_view kPeriodPath = "clock/period";
inline constexpr std::string_view kFastPath = "clock/fast";
inline constexpr std::string_view kStatePath = "clock/state";
/// The wall clock at simulated time 0, seconds since the Unix epoch.
inline constexpr std::string_view kStartWallTimePath = "clock/start_wall_time";

}  // namespace ostrel::detail::clock
