// The clock's C functions (halsim/Clock.h), on the process-wide clock.

#include <memory>

#include "clock/SimClock.h"
#include "clock/WallClock.h"
#include "halsim/Clock.h"

namespace {

// Made on first use and never destroyed, like the rest of the simulation's state, so that
// a loop or an extension's static object may still use it while the process exits.
halsim::clock::SimClock& ProcessClock() {
  // The language runs this initializer once even when several threads make the first call
  // together. The static is only a pointer, so no destructor runs at exit.
  static auto* clock =
      new halsim::clock::SimClock{std::make_shared<halsim::clock::SteadyWallClock>()};
  return *clock;
}

}  // namespace

extern "C" {

// A 20 ms period at normal speed, playing, throttled and with no end (-1). SimClock's constructor
// hands these to its rule without a Check, so they must stay within the limits.
HALSIM_ClockSettings HALSIM_DefaultClockSettings(void) { return {20'000'000, 1.0, 0, 0, -1}; }

HALSIM_ClockResult HALSIM_ConfigureClock(const HALSIM_ClockSettings* settings) {
  // Null stands for the defaults, so it also restarts the clock at time 0.
  return ProcessClock().Configure(settings != nullptr ? *settings : HALSIM_DefaultClockSettings());
}

int64_t HALSIM_GetClockTimeNs(void) { return ProcessClock().TimeNs(); }

void HALSIM_GetClockState(HALSIM_ClockState* state) {
  if (state != nullptr) *state = ProcessClock().State();
}

HALSIM_ClockResult HALSIM_PlayClock(void) { return ProcessClock().Play(); }

HALSIM_ClockResult HALSIM_PauseClock(void) { return ProcessClock().Pause(); }

HALSIM_ClockResult HALSIM_SetClockSpeed(double speed) { return ProcessClock().SetSpeed(speed); }

HALSIM_ClockResult HALSIM_SetClockUnthrottled(HAL_Bool unthrottled) {
  return ProcessClock().SetUnthrottled(unthrottled != 0);
}

HALSIM_ClockResult HALSIM_StepClock(int32_t periods) { return ProcessClock().Step(periods); }

// The limits are spelled out in these texts and must be changed together with the ones ClockRule
// checks. A value outside the enumeration falls through to the last return.
const char* HALSIM_DescribeClockResult(HALSIM_ClockResult result) {
  switch (result) {
    case HALSIM_CLOCK_OK:
      return "done";
    case HALSIM_CLOCK_BAD_SPEED:
      return "the speed must be a number from 0.1 to 10";
    case HALSIM_CLOCK_BAD_STEPS:
      return "a step takes 1 to 1000000 robot periods";
    case HALSIM_CLOCK_BAD_PERIOD:
      return "the robot period must be from 1 ms to 1 s";
    case HALSIM_CLOCK_BAD_END:
      return "the end time must be 0 or later";
    case HALSIM_CLOCK_HAS_ENDED:
      return "the run has reached its end time";
  }
  return "unknown clock result";
}

// Returns the id to cancel with, or 0 for a null callback, which is not added.
int32_t HALSIM_RegisterClockCallback(HALSIM_ClockCallback callback, void* param) {
  return ProcessClock().AddCallback(callback, param);
}

void HALSIM_CancelClockCallback(int32_t id) { ProcessClock().RemoveCallback(id); }

HALSIM_ClockWaiter* HALSIM_JoinClock(void) { return ProcessClock().Join(); }

HALSIM_ClockWaitResult HALSIM_WaitForClock(HALSIM_ClockWaiter* waiter, int64_t timeNs) {
  // Without a waiter there is nothing to block on, so the caller is answered at once.
  if (waiter == nullptr) return HALSIM_CLOCK_WAIT_INTERRUPTED;
  return ProcessClock().Wait(waiter, timeNs);
}

void HALSIM_InterruptClockWaiter(HALSIM_ClockWaiter* waiter) {
  if (waiter != nullptr) ProcessClock().Interrupt(waiter);
}

// Frees the waiter, so its pointer must not be used afterwards; null is ignored by Leave.
void HALSIM_LeaveClock(HALSIM_ClockWaiter* waiter) { ProcessClock().Leave(waiter); }

}  // extern "C"
