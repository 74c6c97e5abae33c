#pragma once

// The simulated clock with its waiters, commands and callbacks: ClockRule (the rule) put to
// work on a wall clock (real or a test's) for the loops that wait on it.
//
// Time moves on only while every waiter waits: the waiter that finds all of them waiting
// moves it, to the earliest time waited for, as soon as that tick is due (at once
// unthrottled or stepping; sleeping on the wall clock until then at a speed; not at all
// paused). It tells the callbacks before any waiter runs the tick, so that whatever they
// publish (the clock's table, say) comes before the tick's own changes, in the same order on
// every run.
//
// Threads and locks. Two mutexes, always taken in this order: m_tell, held while callbacks
// run (and by commands and callback registration, so that callbacks hear the changes one at
// a time, in order), then m_mutex, which guards the rule and the waiters and is never held
// while a callback runs or the wall clock sleeps. At most one waiter sleeps on the wall
// clock; a command, a waiter joining or leaving, and an interrupt wake it. TimeNs reads an
// atomic copy and takes no lock.
//
// A worked example of the race the tell lock avoids: a tick moves time to T on the loop's
// thread while a client pauses at T on another; without one order of telling, the table
// could show "paused at T" and then "time T-period" from a tell that lost the race. With
// it, the later tell always carries the later state.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "clock/ClockRule.h"
#include "clock/WallClock.h"
#include "halsim/Clock.h"

/// One loop waiting on a SimClock (the C header's opaque type). Guarded by the clock's lock.
struct HALSIM_ClockWaiter {
  std::int64_t target = 0;
  bool waiting = false;
  bool interrupted = false;
};

namespace halsim::clock {

class SimClock {
 public:
  /// Starts as HALSIM_DefaultClockSettings says, on `wall`.
  explicit SimClock(std::shared_ptr<WallClock> wall);

  /// Starts afresh at time 0 now; see HALSIM_ConfigureClock.
  HALSIM_ClockResult Configure(const HALSIM_ClockSettings& settings);

  std::int64_t TimeNs() const noexcept { return m_timeNs.load(std::memory_order_acquire); }
  HALSIM_ClockState State() const;

  HALSIM_ClockResult Play();
  HALSIM_ClockResult Pause();
  HALSIM_ClockResult SetSpeed(double speed);
  HALSIM_ClockResult SetUnthrottled(bool unthrottled);
  HALSIM_ClockResult Step(std::int64_t periods);

  HALSIM_ClockWaiter* Join();
  HALSIM_ClockWaitResult Wait(HALSIM_ClockWaiter* waiter, std::int64_t timeNs);
  void Interrupt(HALSIM_ClockWaiter* waiter);
  void Leave(HALSIM_ClockWaiter* waiter);

  std::int32_t AddCallback(HALSIM_ClockCallback callback, void* param);
  void RemoveCallback(std::int32_t id);

 private:
  struct Callback {
    std::int32_t id;
    HALSIM_ClockCallback function;
    void* param;
  };

  /// Runs a command on the rule; tells the callbacks when it changed the state.
  template <class Apply>
  HALSIM_ClockResult Command(Apply&& apply);
  /// Moves time on for the waiters, if they still all wait and a tick is due. Called with
  /// `lock` (on m_mutex) held and m_advancing set; returns with it held.
  void AdvanceAndTell(std::unique_lock<std::mutex>& lock);
  bool AllWaitingLocked() const;
  std::int64_t EarliestTargetLocked() const;
  HALSIM_ClockState StateLocked() const;
  /// After the rule changed: the time copy, and a wake for every waiter and the sleeper.
  void PublishLocked();
  /// m_tell held.
  void Tell(HALSIM_ClockEvent event, const HALSIM_ClockState& state) const;

  const std::shared_ptr<WallClock> m_wall;

  std::mutex m_tell;
  std::vector<Callback> m_callbacks;  // guarded by m_tell
  std::int32_t m_nextCallbackId = 1;  // guarded by m_tell

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  ClockRule m_rule;
  std::int64_t m_startUnixNs;
  std::vector<std::unique_ptr<HALSIM_ClockWaiter>> m_waiters;
  bool m_advancing = false;  // a waiter is moving time on and telling
  bool m_sleeping = false;   // a waiter sleeps on the wall clock until a tick is due
  std::atomic<std::int64_t> m_timeNs{0};
};

}  // namespace halsim::clock
