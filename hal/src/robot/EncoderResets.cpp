/*
 * Keeps a locked list of channels whose reset flag went up, which LowerEncoderResets takes whole
 * and works through after unlocking.
 */
#include "robot/EncoderResets.h"

#include <mutex>
#include <vector>

#include "halsim/EncoderData.h"

namespace halsim::robot::detail {
namespace {

struct Raised {
  std::mutex mutex;
  std::vector<int> channels;
};

// Never destroyed, like the claims.
Raised& TheRaised() {
  static Raised* const raised = new Raised();
  return *raised;
}

}  // namespace

void RaiseEncoderReset(int channel) {
  Raised& raised = TheRaised();
  {
    std::lock_guard lock{raised.mutex};
    raised.channels.push_back(channel);
  }
  HALSIM_SetEncoderReset(channel, 1);
}

void LowerEncoderResets() {
  Raised& raised = TheRaised();
  std::vector<int> channels;
  {
    std::lock_guard lock{raised.mutex};
    if (raised.channels.empty()) return;
    // Empties the shared list in the same step, so a reset raised from here on waits for the next
    // call.
    channels.swap(raised.channels);
  }
  for (const int channel : channels) HALSIM_SetEncoderReset(channel, 0);
}

}  // namespace halsim::robot::detail
