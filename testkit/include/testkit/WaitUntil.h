#pragma once

// Bounded waits for tests: a deadline, and a loop that tries a condition until it holds or
// the deadline passes. Every test that waits for another thread, process or socket waits
// through these, so that no wait can hang and every wait says whether it got there.
//
// Example:
//   // Reads updates until one names `path`, for at most 10 s.
//   const testkit::Deadline deadline{10s};
//   const bool seen = testkit::WaitUntil(deadline, [&] {
//     auto update = client.NextUpdate(deadline.Left());
//     return update && Names(*update, path);
//   });

#include <chrono>
#include <thread>
#include <utility>

namespace testkit {

using Clock = std::chrono::steady_clock;

/// A point in time, `budget` from when it is made, by which a wait must end.
class Deadline {
 public:
  explicit Deadline(Clock::duration budget) : m_end{Clock::now() + budget} {}

  /// Whether the deadline has been reached.
  bool Passed() const { return Clock::now() >= m_end; }
  /// The time left, in whole milliseconds; zero once the deadline has passed. For calls that
  /// take a timeout of their own.
  std::chrono::milliseconds Left() const {
    const auto left = m_end - Clock::now();
    return left > Clock::duration::zero()
               ? std::chrono::duration_cast<std::chrono::milliseconds>(left)
               : std::chrono::milliseconds::zero();
  }

 private:
  Clock::time_point m_end;
};

/// Calls `done` until it returns true or `deadline` passes, sleeping `pause` between two
/// calls (none when `done` waits by itself, as a read with a timeout does). `done` is always
/// called at least once. Returns whether it returned true.
template <typename Done>
bool WaitUntil(const Deadline& deadline, Done&& done,
               Clock::duration pause = Clock::duration::zero()) {
  for (;;) {
    if (done()) return true;
    if (deadline.Passed()) return false;
    if (pause > Clock::duration::zero()) std::this_thread::sleep_for(pause);
  }
}

/// As above, with a deadline `budget` from now.
template <typename Done>
bool WaitUntil(Clock::duration budget, Done&& done,
               Clock::duration pause = Clock::duration::zero()) {
  return WaitUntil(Deadline{budget}, std::forward<Done>(done), pause);
}

}  // namespace testkit
