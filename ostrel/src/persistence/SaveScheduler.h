#pragma once

// When the persistent entries are next saved: the whole coalescing rule in one small state
// machine with no clock, thread or timer of its own, so that it can be driven step by step.
//
// The rule. Changes gather into a burst; the burst is saved
// - once `quiet` has passed since its last change (1 s), or
// - `longest` after its first change (5 s), if changes keep coming until then,
// whichever comes first. A save takes its snapshot and ends the burst: a change after that
// starts a new one. A save that fails schedules nothing: the next change does.
//
// The saver's thread (SaverThread.h) feeds it and waits until DueAt().
// Not thread-safe: one thread uses it.

#include <chrono>
#include <optional>

namespace ostrel::detail::persistence {

class SaveScheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  SaveScheduler(Duration quiet, Duration longest) noexcept : m_quiet{quiet}, m_longest{longest} {}

  /// A change was made at `changedAt`.
  void OnChange(TimePoint changedAt) noexcept;
  /// When the burst is to be saved; nullopt when no change waits.
  std::optional<TimePoint> DueAt() const noexcept;
  /// Whether a save is due at `now`.
  bool Due(TimePoint now) const noexcept;
  /// A save takes its snapshot now: every change noted so far is in it.
  void OnSnapshot() noexcept { m_first.reset(); }

 private:
  const Duration m_quiet;
  const Duration m_longest;
  std::optional<TimePoint> m_first;
  TimePoint m_last{};
};

}  // namespace ostrel::detail::persistence
