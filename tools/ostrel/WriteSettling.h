#pragma once

// What became of a write, as `ostrel set` tells it: the process behind the server may put
// its own value back right after a client's write (the simulation answers a count it cannot
// hold with the count it has), and an ack only says that the write was stored.
//
// After the ack the tool follows the entry's updates until they stop for a while (quiet)
// or a limit passes, then reads what the table holds and judges:
//   - it holds the value written: taken;
//   - the entry went quiet holding another value: kept, unless that value is nearer the
//     written one than the one before the write (a count truncated toward zero): taken as
//     that value;
//   - the entry kept changing (a wheel's encoder while it turns): taken, unless no value
//     seen after the write came nearer the written one than the values seen differ among
//     themselves, as when the simulation counts on from its own count and not the one
//     written. A boolean or string that keeps changing is taken.
//
// A small state machine with no clock and no thread of its own: every observation carries
// its time, and Until() says how long the caller should wait for the next one.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ostrel/Value.h"

namespace ostrel::cli {

enum class WriteOutcome {
  kTaken,    // the table holds the value written
  kTakenAs,  // the simulation took the write as a value near it (a count truncated)
  kKept,     // the simulation put its own value back
};

class WriteSettling {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    /// How long the entry must stay unchanged for its value to count as settled.
    Clock::duration quiet;
    /// How long after the ack the watch ends, settled or not.
    Clock::duration limit;
  };

  /// The timing for a server that sends a client at most one update per `updateRate`
  /// seconds: quiet for three update periods (at least 0.25 s), ten in all (at least 1 s),
  /// never beyond `timeout`.
  static Timing TimingFor(double updateRate, Clock::duration timeout);

  /// `written` was acknowledged at `acked`; `before` is the entry's value before the write
  /// (null for an entry the write made).
  WriteSettling(std::shared_ptr<Value> written, std::shared_ptr<Value> before,
                Clock::time_point acked, Timing timing);

  /// An update of the entry, received at `at`.
  void Seen(std::shared_ptr<Value> value, Clock::time_point at);

  /// When the watch ends unless another update comes first: a quiet time after the last
  /// update (or the ack), or the limit, whichever is sooner.
  Clock::time_point Until() const;
  /// Whether the watch has ended at `now`.
  bool Ended(Clock::time_point now) const { return now >= Until(); }

  /// What became of the write, given what the table holds once the watch has ended.
  WriteOutcome Judge(const Value& held) const;

 private:
  bool WentQuiet() const;

  std::shared_ptr<Value> m_written;
  std::shared_ptr<Value> m_before;
  Clock::time_point m_acked;
  Clock::time_point m_lastChange;
  Timing m_timing;
  std::vector<std::shared_ptr<Value>> m_seen;
};

/// Whether two values are the same as the table compares them: same type and content,
/// doubles bit for bit except that every NaN is the same.
bool SameValue(const Value& a, const Value& b);

}  // namespace ostrel::cli
