#pragma once

// When the server's I/O thread collects the change feed: at once when a wake comes after a
// quiet window, else at the end of the window that the last collection opened. So under a
// flood of changes it does one collection per window, each handing out what changed in
// it, instead of one per wake. No clock or timer of its own, so that it can be driven step
// by step; not thread-safe (the I/O thread uses it).

#include <chrono>
#include <optional>

namespace ostrel::detail::server {

class CollectionWindow {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  explicit CollectionWindow(Duration window) noexcept : m_window{window} {}

  /// The feed has changes. Returns when to collect (`now` or later) when a collection must
  /// be scheduled; nullopt when one is scheduled already.
  std::optional<TimePoint> OnWake(TimePoint now) noexcept {
    if (m_scheduled) return std::nullopt;
    m_scheduled = true;
    if (!m_collected || now >= m_last + m_window) return now;
    return m_last + m_window;
  }
  /// A collection ran at `now` (scheduled or not); a wake from here on schedules again.
  void OnCollected(TimePoint now) noexcept {
    m_scheduled = false;
    m_collected = true;
    m_last = now;
  }

 private:
  const Duration m_window;
  bool m_collected = false;  // m_last holds a time
  TimePoint m_last{};
  bool m_scheduled = false;
};

}  // namespace ostrel::detail::server
