#pragma once

// The clock's table (see ostrel/SimulationClock.h): its entries' paths, spelled once.

#include <string_view>

namespace ostrel::detail::clock {

inline constexpr std::string_view kTimePath = "clock/time";
inline constexpr std::string_view kPlayingPath = "clock/playing";
inline constexpr std::string_view kSpeedPath = "clock/speed";
inline constexpr std::string_view kStepPath = "clock/step";
inline constexpr std::string_view kPeriodPath = "clock/period";
inline constexpr std::string_view kFastPath = "clock/fast";
inline constexpr std::string_view kStatePath = "clock/state";

}  // namespace ostrel::detail::clock
