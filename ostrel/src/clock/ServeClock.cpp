// ostrel::ServeSimulationClock (ostrel/SimulationClock.h): the clock's table and its write
// rule on the instance, kept with the clock for the recorders and the server to find.

#include <memory>

#include "clock/ClockLink.h"
#include "clock/ClockTable.h"
#include "clock/ClockWritePolicy.h"
#include "ostrel/SimulationClock.h"
#include "serverlink/Playback.h"
#include "serverlink/RemoteWrites.h"
#include "serverlink/ServedClock.h"

namespace ostrel {

void ServeSimulationClock(InstanceHandle instance, std::shared_ptr<SimulationClock> clock) {
  if (FindSimulationClock(instance)) {
    detail::SetRemoteWritePolicy(instance, nullptr);
    detail::SetPlaybackLink(instance, nullptr);
  }
  std::shared_ptr<detail::clock::ClockTable> table;
  if (clock) {
    table = std::make_shared<detail::clock::ClockTable>(instance, clock);
    detail::SetRemoteWritePolicy(instance,
                                 std::make_shared<detail::clock::ClockWritePolicy>(clock));
    // Foxglove clients follow the clock as they would a replay.
    detail::SetPlaybackLink(instance, std::make_shared<detail::clock::ClockLink>(clock));
  }
  detail::SetServedClock(instance, std::move(clock), std::move(table));
}

}  // namespace ostrel
