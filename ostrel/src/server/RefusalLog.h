#pragma once

// When a client refused at the door (the server full, its address at its own limit, no
// descriptor left) is worth a line on standard error: the first refusal at once, then at
// most one line per interval, which counts the refusals since the last line. A crowd
// knocking on a full server thus costs a few lines, never a flood. No clock of its own, so
// that it can be driven step by step; not thread-safe (the server's I/O thread uses it).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::detail::server {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefusalLog(Clock::duration interval) noexcept : m_interval{interval} {}

  /// A client was refused at `now`, as `line` says. Returns the line to write (with the
  /// count of the refusals it stands for beyond its own), or nothing when a line went out
  /// less than the interval ago.
  std::optional<std::string> Refused(Clock::time_point now, std::string_view line);

 private:
  const Clock::duration m_interval;
  std::optional<Clock::time_point> m_lastLine;
  std::size_t m_unreported = 0;
};

}  // namespace ostrel::detail::server
