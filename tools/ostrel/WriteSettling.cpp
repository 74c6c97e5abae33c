/*
 * Judges a write from timed observations of the entry. Seen records each update and moves the
 * quiet deadline, Until combines that deadline with the overall limit, and Judge compares the
 * value finally held with the written one, the earlier one and those seen. Judge is meant to run
 * after the watch has ended, because WentQuiet looks only at the recorded times and not at a
 * clock.
 */
#include "WriteSettling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace ostrel::cli {
namespace {

using Clock = WriteSettling::Clock;

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>{seconds});
}

bool IsNumber(const std::shared_ptr<Value>& value) {
  return value && value->type() == OSTREL_DOUBLE && !std::isnan(value->GetDouble());
}

}  // namespace

bool SameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case OSTREL_BOOLEAN:
      return a.GetBoolean() == b.GetBoolean();
    case OSTREL_DOUBLE: {
      const double x = a.GetDouble(), y = b.GetDouble();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      // Comparing bits makes 0.0 and -0.0 different, though == calls them equal. NaNs are handled
      // above because their bits may differ.
      return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    }
    case OSTREL_STRING:
      return a.GetString() == b.GetString();
    case OSTREL_UNASSIGNED:
      break;
  }
  return true;
}

WriteSettling::Timing WriteSettling::TimingFor(double updateRate, Clock::duration timeout) {
  // A rate that is zero, negative or not finite falls back to 0.1 s, giving 0.3 s quiet and a 1 s
  // limit. With a rate of 0.02 s the floors apply instead: 0.25 s and 1 s.
  const double rate = std::isfinite(updateRate) && updateRate > 0.0 ? updateRate : 0.1;
  const Clock::duration quiet = std::max(Seconds(3.0 * rate), Seconds(0.25));
  const Clock::duration limit = std::max(Seconds(10.0 * rate), Seconds(1.0));
  return {std::min(quiet, timeout), std::min(limit, timeout)};
}

WriteSettling::WriteSettling(std::shared_ptr<Value> written, std::shared_ptr<Value> before,
                             Clock::time_point acked, Timing timing)
    : m_written{std::move(written)},
      m_before{std::move(before)},
      m_acked{acked},
      m_lastChange{acked},
      m_timing{timing} {}

void WriteSettling::Seen(std::shared_ptr<Value> value, Clock::time_point at) {
  // The maximum keeps the time from moving back, so an update stamped before the ack cannot
  // shorten the quiet wait.
  m_lastChange = std::max(m_lastChange, at);
  m_seen.push_back(std::move(value));
}

Clock::time_point WriteSettling::Until() const {
  // With the ack at 0 s, quiet 0.3 s and limit 1 s, an update at 0.2 s gives 0.5 s, and one at 0.8
  // s gives 1 s.
  return std::min(m_lastChange + m_timing.quiet, m_acked + m_timing.limit);
}

bool WriteSettling::WentQuiet() const {
  return m_lastChange + m_timing.quiet <= m_acked + m_timing.limit;
}

WriteOutcome WriteSettling::Judge(const Value& held) const {
  if (SameValue(held, *m_written)) return WriteOutcome::kTaken;
  const bool numbers =
      IsNumber(m_written) && held.type() == OSTREL_DOUBLE && !std::isnan(held.GetDouble());
  if (WentQuiet()) {
    // A null `before`, as for a new entry, is no number either, so any other settled value counts
    // as kept.
    if (!numbers || !IsNumber(m_before)) return WriteOutcome::kKept;
    const double value = held.GetDouble();
    // Writing 2.7 over 0 and holding 2 gives 0.7 < 2, so it was taken as 2. If the entry held 2
    // before, 0.7 < 0 fails and it was kept; a tie is kept too.
    const bool nearerWritten =
        std::abs(value - m_written->GetDouble()) < std::abs(value - m_before->GetDouble());
    return nearerWritten ? WriteOutcome::kTakenAs : WriteOutcome::kKept;
  }
  if (!numbers) return WriteOutcome::kTaken;
  // Still moving: compare how near the values seen came to the write with how far they
  // spread among themselves.
  double nearest = std::numeric_limits<double>::infinity();
  double low = held.GetDouble(), high = held.GetDouble();
  for (const auto& value : m_seen) {
    if (!IsNumber(value)) continue;
    const double x = value->GetDouble();
    nearest = std::min(nearest, std::abs(x - m_written->GetDouble()));
    low = std::min(low, x);
    high = std::max(high, x);
  }
  nearest = std::min(nearest, std::abs(held.GetDouble() - m_written->GetDouble()));
  // Writing 0 and seeing 100, 101, 102 with 103 held gives nearest 100 against a spread of 3:
  // kept. Seeing 1, 2, 3 with 4 held gives 1 against 3: taken.
  return nearest > high - low ? WriteOutcome::kKept : WriteOutcome::kTaken;
}

}  // namespace ostrel::cli
