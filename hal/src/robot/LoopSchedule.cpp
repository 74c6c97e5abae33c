#include "robot/LoopSchedule.h"

#include <algorithm>
#include <cmath>

namespace halsim::robot::detail {

void LoopSchedule::Begin(double now, std::uint64_t slot) noexcept {
  m_slot = slot;
  m_origin = now - static_cast<double>(slot) * m_period;
}

bool LoopSchedule::Finish(double now) noexcept {
  const std::uint64_t next = m_slot + 1;
  if (now <= DueOf(next)) {
    m_slot = next;
    return false;
  }
  // The first period due after now, and never one already passed by rounding.
  const double elapsed = std::floor((now - m_origin) / m_period);
  m_slot = std::max(next + 1, static_cast<std::uint64_t>(elapsed) + 1);
  return true;
}

}  // namespace halsim::robot::detail
