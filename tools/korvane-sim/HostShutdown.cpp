/*
 * Stops the sources of changes before cancelling the callbacks they trigger; an empty function
 * skips the first step.
 */
#include "HostShutdown.h"

#include "halsim/Callbacks.h"
#include "ostrel/HandleFunctions.h"

namespace korvane::sim {

void ShutDownHost(const std::function<void()>& stopRobotProgram) {
  if (stopRobotProgram) stopRobotProgram();
  ostrel::Shutdown(ostrel::GetDefaultInstance());
  HALSIM_CancelAllRegistrations();
}

}  // namespace korvane::sim
