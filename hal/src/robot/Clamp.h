#pragma once

// Command values from a robot, kept within what a device takes.

#include <algorithm>
#include <cmath>

namespace halsim::robot::detail {

/// `value` within low..high; `fallback` when it is no number.
inline double ClampOr(double value, double low, double high, double fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, low, high);
}

}  // namespace halsim::robot::detail
