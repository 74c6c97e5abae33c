#pragma once

// When one client's next update goes out: the whole pacing rule in one small state machine
// with no clock, socket or timer of its own, so that it can be driven step by step.
//
// The rule. Changes wait in the client's coalescing queue; the pacer decides when they are
// taken and sent:
// - at most one update per period, counted from the last update sent;
// - after a quiet time (no update in the last period), a change goes out after only the
//   short batching delay, so that the rest of the same publication travels with it. The
//   delay counts from when the change was made: the time the I/O thread took to get to it
//   is part of the delay, not added to it;
// - no update is built while the writer still holds a message unsent beyond the one being
//   written (backpressure): the update is held and the changes keep coalescing, and it goes
//   out once the writer is free;
// - a client that stays behind (an update held, or its queued bytes over the bound) for the
//   whole grace time counts as stalled, and its session closes it.
//
// The session owns one timer: it arms it at the time a call returns and calls OnDue when it
// fires; it arms its stall timer at StallDeadline() and asks Stalled() when that fires.
// Not thread-safe: one session uses it, on the server's I/O thread.

#include <chrono>
#include <optional>

namespace ostrel::detail::server {

class UpdatePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  UpdatePacer(Duration batchDelay, Duration stallGrace) noexcept
      : m_batchDelay{batchDelay}, m_stallGrace{stallGrace} {}

  /// Changes wait, the oldest made at `changedAt`. Returns when to flush (`now` or later)
  /// when a flush must be scheduled now; nullopt when one is scheduled or held already.
  std::optional<TimePoint> OnChanges(TimePoint now, Duration period, TimePoint changedAt);
  /// The scheduled time came. `writerFree`: nothing is queued beyond the message being
  /// written. True: take the changes and send an update now (then call OnSent if one went
  /// out). False: the update is held until OnWriterFree.
  bool OnDue(TimePoint now, bool writerFree);
  /// An update went out at `now`; the next period counts from here.
  void OnSent(TimePoint now) noexcept { m_lastSent = now; }
  /// The writer has nothing queued beyond the message being written. Returns when to flush
  /// when a held update is to be scheduled now.
  std::optional<TimePoint> OnWriterFree(TimePoint now, Duration period);
  /// Whether the bytes queued for the client are over the session's bound.
  void OnBacklog(TimePoint now, bool overBound);
  /// From now on nothing is scheduled (the session is closing).
  void Stop() noexcept { m_state = State::kStopped; }

  /// Whether the flush scheduled last goes out after only the batching delay (the client
  /// was quiet, and waits for this change), rather than at the end of its period.
  bool QuietFlush() const noexcept { return m_quiet; }

  /// When the client becomes stalled if it stays behind; nullopt while it keeps up.
  std::optional<TimePoint> StallDeadline() const;
  bool Stalled(TimePoint now) const;

 private:
  enum class State { kIdle, kScheduled, kHeld, kStopped };

  TimePoint DueAt(TimePoint now, Duration period, TimePoint changedAt);
  void UpdateBehind(TimePoint now);

  const Duration m_batchDelay;
  const Duration m_stallGrace;
  State m_state = State::kIdle;
  std::optional<TimePoint> m_lastSent;
  bool m_quiet = false;
  bool m_overBound = false;
  std::optional<TimePoint> m_behindSince;
};

}  // namespace ostrel::detail::server
