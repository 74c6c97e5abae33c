/*
 * Turns each refusal into a line or a count, so a burst within one interval yields one line.
 */
#include "server/RefusalLog.h"

namespace ostrel::detail::server {

std::optional<std::string> RefusalLog::Refused(Clock::time_point now, std::string_view line) {
  // A refusal exactly one interval after the last line is written; counted ones do not restart the
  // interval.
  if (m_lastLine && now < *m_lastLine + m_interval) {
    ++m_unreported;
    return std::nullopt;
  }
  std::string out{line};
  if (m_unreported != 0) {
    out += " (and " + std::to_string(m_unreported) + " more refused since the last such line)";
  }
  m_lastLine = now;
  m_unreported = 0;
  return out;
}

}  // namespace ostrel::detail::server
