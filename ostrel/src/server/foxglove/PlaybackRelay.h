#pragma once

// What a Foxglove session passes on of playback (serverlink/Playback.h), whatever plays.
//
// Order. The session answers its client's request at once and sends its first time as it
// joins, while the ticks and changes of state reach it through the I/O thread's queue: a
// tick taken just before a seek, the change it has just answered, or a tick told just
// before the client joined can arrive after them. Every tick and change carries the number
// the link told it under: what arrives with a number at or below the last one the session
// knows of is stale and dropped, so that the client never sees time or state go back to
// what a later one replaced. Time then goes back only where playback itself jumped (a seek,
// a wrap), as a session that was there from the start would show it.
//
// Who hears of states. A playbackState message is sent only once the client has shown that
// it speaks playback control by sending a playbackControlRequest: clients that know nothing
// of it (the npm FoxgloveClient 0.8.0 among them) fail on a binary opcode they do not know.
// Time messages are part of the `time` capability every client is offered, and go to all.
//
// Pure; one session's, on its I/O thread.

#include <algorithm>
#include <cstdint>

namespace ostrel::detail::server::foxglove {

class PlaybackRelay {
 public:
  /// The client joined with the link's last tell as its first time.
  void Joined(std::uint64_t sequence) noexcept { m_seen = std::max(m_seen, sequence); }
  /// The client sent a playbackControlRequest, answered with the state told under
  /// `sequence` (0: refused, which changes nothing). From now on it hears of every change.
  void Answered(std::uint64_t sequence) noexcept {
    m_speaksPlayback = true;
    m_seen = std::max(m_seen, sequence);
  }
  /// Whether a tick told under `sequence` is sent.
  bool AdmitTime(std::uint64_t sequence) noexcept { return Fresh(sequence); }
  /// Whether a change told under `sequence` is sent as a playbackState.
  bool AdmitState(std::uint64_t sequence) noexcept { return Fresh(sequence) && m_speaksPlayback; }

 private:
  bool Fresh(std::uint64_t sequence) noexcept {
    if (sequence <= m_seen) return false;
    m_seen = sequence;
    return true;
  }

  std::uint64_t m_seen = 0;
  bool m_speaksPlayback = false;
};

}  // namespace ostrel::detail::server::foxglove
