#pragma once

// The simulated clock as the tool sees it: the entries of the server's clock/ table read
// into one state, how it is shown (a line for people, one JSON object), and the words its
// commands take. Pure, so that every rule can be tested without a server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

inline constexpr std::string_view kClockTable = "clock";
inline constexpr std::string_view kClockTimePath = "clock/time";
inline constexpr std::string_view kClockPlayingPath = "clock/playing";
inline constexpr std::string_view kClockSpeedPath = "clock/speed";
inline constexpr std::string_view kClockStepPath = "clock/step";
inline constexpr std::string_view kClockPeriodPath = "clock/period";
inline constexpr std::string_view kClockFastPath = "clock/fast";
inline constexpr std::string_view kClockStatePath = "clock/state";

struct ClockView {
  /// "playing", "paused", "stepping" or "ended".
  std::string state;
  double timeSeconds = 0.0;
  double speed = 1.0;
  bool fast = false;
  double periodSeconds = 0.0;
  /// The periods a step still runs; 0 once none runs.
  double step = 0.0;

  /// Whether the clock stands still (paused or ended, no step running).
  bool Still() const { return state == "paused" || state == "ended"; }
};

/// The clock's state from the entries of the clock/ table (a snapshot), with `changes` (the
/// updates since, in order) applied; nullopt when the table holds no clock.
std::optional<ClockView> ReadClock(const std::vector<client::EntryValue>& entries);
/// Applies an update's entries to `view`.
void ApplyClockUpdate(ClockView& view, const std::vector<client::EntryValue>& entries);

/// "paused at 12.340 s (1x, period 0.02 s)"; "playing at 3.000 s (as fast as it goes, period
/// 0.02 s)".
std::string DescribeClock(const ClockView& view);
/// {"state":"paused","time":12.34,"playing":false,"speed":1,"fast":false,"period":0.02}
std::string ClockJson(const ClockView& view);

/// A step's periods: a whole number from 1 to 1000000 ("" is 1); nullopt otherwise.
std::optional<std::uint32_t> ParseSteps(std::string_view text);

}  // namespace ostrel::cli
