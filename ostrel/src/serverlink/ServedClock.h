#pragma once

// The simulated clock an instance serves (ostrel/SimulationClock.h), kept on the instance
// with whatever publishes it, so that the recorders and the server find the clock through
// the instance alone and the clock's table lives as long as it is served.

#include <memory>

#include "ostrel/Handles.h"
#include "ostrel/SimulationClock.h"

namespace ostrel::detail {

/// Keeps `clock` and `service` (what publishes it) on the instance; null clears both. The
/// ones replaced are let go of outside every lock of the store.
void SetServedClock(InstanceHandle instance, std::shared_ptr<SimulationClock> clock,
                    std::shared_ptr<void> service);

}  // namespace ostrel::detail
