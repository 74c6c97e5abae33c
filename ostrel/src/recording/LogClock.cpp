/*
 * Reads the time afresh on each call; a null m_clock selects the wall clock.
 */
#include "recording/LogClock.h"

#include "recording/RecordingMetadata.h"

namespace ostrel::detail::recording {

std::uint64_t LogClock::NowNs() const noexcept {
  return m_clock ? m_clock->StartWallNs() + m_clock->NowNs() : WallClockNs();
}

}  // namespace ostrel::detail::recording
