/*
 * Rules on clients' writes to the clock's paths in two steps: whether a path may be written at
 * all, then whether the value may be. Ranges are checked first, and only a step or a play goes on
 * to ask the clock for its phase, so a pause or a new speed is still accepted after the run has
 * ended.
 */
#include "clock/ClockWritePolicy.h"

#include <cmath>

#include "clock/ClockPaths.h"

namespace ostrel::detail::clock {
namespace {

// The slash keeps a path such as "clockwork/x" out of the table.
constexpr std::string_view kTable = "clock/";

bool InTable(std::string_view path) { return path.starts_with(kTable); }

}  // namespace

bool ClockWritePolicy::AllowsRemoteWrite(std::string_view path) const noexcept {
  return !InTable(path) || path == kPlayingPath || path == kSpeedPath || path == kStepPath;
}

std::string ClockWritePolicy::RefusalLine(std::string_view path) const {
  if (!InTable(path)) return std::string{path} + " is read only";
  return std::string{path} +
         " is read only: the simulation's clock publishes it; write clock/playing, clock/speed "
         "or clock/step to control the clock";
}

std::optional<std::string> ClockWritePolicy::RefuseValue(std::string_view path,
                                                         const Value& value) const {
  // Another type is the store's to refuse, as a type mismatch.
  if (path == kSpeedPath && value.type() == OSTREL_DOUBLE) {
    const double speed = value.GetDouble();
    // Negating the range refuses NaN too, as NaN fails both comparisons.
    if (!(speed >= kClockMinSpeed && speed <= kClockMaxSpeed)) {
      return "clock/speed not set: the speed must be a number from 0.1 to 10";
    }
    return std::nullopt;
  }
  const bool step = path == kStepPath && value.type() == OSTREL_DOUBLE;
  if (step) {
    const double periods = value.GetDouble();
    // 2.5 is in range, but its floor is 2, so it is refused.
    if (!(periods >= 1.0 && periods <= kClockMaxSteps) || std::floor(periods) != periods) {
      return "clock/step not set: a step takes a whole number of periods from 1 to 1000000";
    }
  }
  const bool play = path == kPlayingPath && value.type() == OSTREL_BOOLEAN && value.GetBoolean();
  if ((step || play) && m_clock->Status().phase == ClockPhase::kEnded) {
    return std::string{path} + " not set: the run has reached its end time";
  }
  return std::nullopt;
}

}  // namespace ostrel::detail::clock
