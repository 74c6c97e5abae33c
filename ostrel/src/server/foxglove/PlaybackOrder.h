#pragma once

// What a Foxglove session passes on of a replay's playback, so that its client never sees
// it go back to a state a later one replaced. The session answers a client's request at
// once, while the replay's time ticks and changes reach it through the I/O thread's queue:
// a tick taken just before a seek, or the change it has just answered, can arrive after
// that answer. Each change is counted (PlaybackState::change) and each tick carries the
// count of the last change before it: a change is told once, and a tick from before the
// last change told is dropped.
//
// Pure; one session's, on its I/O thread.

#include <algorithm>
#include <cstdint>

namespace ostrel::detail::server::foxglove {

class PlaybackOrder {
 public:
  /// The client's request was answered with this change (0: refused, which changes nothing).
  void Answered(std::uint64_t change) noexcept { m_told = std::max(m_told, change); }
  /// Whether a change the replay reports is to be told: not when it or a later one was.
  bool AdmitChange(std::uint64_t change) noexcept {
    if (change <= m_told) return false;
    m_told = change;
    return true;
  }
  /// Whether a time tick taken after `change` is to be sent: not when a later one was told.
  bool AdmitTime(std::uint64_t change) const noexcept { return change >= m_told; }

 private:
  std::uint64_t m_told = 0;
};

}  // namespace ostrel::detail::server::foxglove
