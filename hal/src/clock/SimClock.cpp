/*
 * Runs the clock rule for several threads, without a timer thread of its own. Loops join as
 * waiters and block in Wait; once all of them wait, one sleeps until the earliest target is due
 * and moves time for everybody. m_mutex guards the rule and the waiters, while m_tell guards the
 * callbacks and keeps events in the order of the changes. Where both are needed m_tell is taken
 * first, and callbacks run after m_mutex is released.
 */
#include "clock/SimClock.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace halsim::clock {

// The rule and the start time read m_wall, so it must be declared before them.
SimClock::SimClock(std::shared_ptr<WallClock> wall)
    : m_wall{std::move(wall)},
      m_rule{HALSIM_DefaultClockSettings(), m_wall->Now()},
      m_startUnixNs{m_wall->UnixNs()} {}

// Settings are checked before anything is touched, so a refusal leaves the running clock alone.
// Waiters and callbacks survive the restart, though time returns to 0.
HALSIM_ClockResult SimClock::Configure(const HALSIM_ClockSettings& settings) {
  if (const HALSIM_ClockResult checked = ClockRule::Check(settings); checked != HALSIM_CLOCK_OK) {
    return checked;
  }
  std::lock_guard tell{m_tell};
  HALSIM_ClockState state;
  {
    std::lock_guard lock{m_mutex};
    m_rule = ClockRule{settings, m_wall->Now()};
    m_startUnixNs = m_wall->UnixNs();
    PublishLocked();
    state = StateLocked();
  }
  // m_mutex is free by now, so a callback may ask for State.
  Tell(HALSIM_CLOCK_STATE_CHANGED, state);
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockState SimClock::State() const {
  std::lock_guard lock{m_mutex};
  return StateLocked();
}

HALSIM_ClockState SimClock::StateLocked() const {
  const ClockReport report = m_rule.Report();
  return {report.phase,    report.unthrottled ? 1 : 0,
          report.speed,    report.timeNs,
          report.periodNs, report.endNs,
          m_startUnixNs,   report.change,
          report.lateTicks};
}

// Compares the rule's change count before and after, because OK alone does not mean a change: Play
// on a playing clock succeeds, and nobody is told.
template <class Apply>
HALSIM_ClockResult SimClock::Command(Apply&& apply) {
  std::lock_guard tell{m_tell};
  HALSIM_ClockResult result;
  bool changed = false;
  HALSIM_ClockState state;
  {
    std::lock_guard lock{m_mutex};
    const std::uint64_t before = m_rule.Report().change;
    result = apply(m_rule, m_wall->Now());
    changed = m_rule.Report().change != before;
    if (changed) PublishLocked();
    state = StateLocked();
  }
  if (changed) Tell(HALSIM_CLOCK_STATE_CHANGED, state);
  return result;
}

HALSIM_ClockResult SimClock::Play() {
  return Command([](ClockRule& rule, WallTime now) { return rule.Play(now); });
}

HALSIM_ClockResult SimClock::Pause() {
  return Command([](ClockRule& rule, WallTime now) { return rule.Pause(now); });
}

HALSIM_ClockResult SimClock::SetSpeed(double speed) {
  return Command([speed](ClockRule& rule, WallTime now) { return rule.SetSpeed(speed, now); });
}

HALSIM_ClockResult SimClock::SetUnthrottled(bool unthrottled) {
  return Command([unthrottled](ClockRule& rule, WallTime now) {
    return rule.SetUnthrottled(unthrottled, now);
  });
}

HALSIM_ClockResult SimClock::Step(std::int64_t periods) {
  return Command([periods](ClockRule& rule, WallTime now) { return rule.Step(periods, now); });
}

HALSIM_ClockWaiter* SimClock::Join() {
  std::lock_guard lock{m_mutex};
  m_waiters.push_back(std::make_unique<HALSIM_ClockWaiter>());
  // Time must not move on without this one now.
  if (m_sleeping) m_wall->Interrupt();
  // The list holds pointers, so this address stays valid as the list grows, until Leave.
  return m_waiters.back().get();
}

// Destroys the waiter, so no thread may still be inside Wait with it.
void SimClock::Leave(HALSIM_ClockWaiter* waiter) {
  if (waiter == nullptr) return;
  std::lock_guard lock{m_mutex};
  std::erase_if(m_waiters, [waiter](const auto& w) { return w.get() == waiter; });
  // The others may be all that wait now, or wait for an earlier tick.
  m_changed.notify_all();
  if (m_sleeping) m_wall->Interrupt();
}

void SimClock::Interrupt(HALSIM_ClockWaiter* waiter) {
  std::lock_guard lock{m_mutex};
  // The flag stays set until a Wait consumes it, so an interrupt that comes between two waits ends
  // the next one at once.
  waiter->interrupted = true;
  m_changed.notify_all();
  if (m_sleeping) m_wall->Interrupt();
}

// Each pass of the loop looks at the state afresh and either returns, moves time, sleeps toward
// the tick or waits for a notification. No wake-up is taken to mean anything by itself.
HALSIM_ClockWaitResult SimClock::Wait(HALSIM_ClockWaiter* waiter, std::int64_t timeNs) {
  std::unique_lock lock{m_mutex};
  waiter->target = timeNs;
  waiter->waiting = true;
  // Another waiter may be the last one this one was waited for, or sleep toward a later tick.
  m_changed.notify_all();
  if (m_sleeping) m_wall->Interrupt();
  HALSIM_ClockWaitResult result;
  for (;;) {
    if (waiter->interrupted) {
      waiter->interrupted = false;
      result = HALSIM_CLOCK_WAIT_INTERRUPTED;
      break;
    }
    // While a move of time is being told, no waiter runs it yet: the callbacks hear of a
    // tick before any loop's iteration of it.
    if (!m_advancing && m_rule.TimeNs() >= timeNs) {
      result = HALSIM_CLOCK_WAIT_REACHED;
      break;
    }
    // Tested after the target, so a waiter whose time was reached before the run ended still gets
    // REACHED.
    if (!m_advancing && m_rule.Report().phase == HALSIM_CLOCK_ENDED) {
      result = HALSIM_CLOCK_WAIT_ENDED;
      break;
    }
    // A waiter whose tick has come runs it before time moves again; until it has woken,
    // there is nothing to move.
    const std::int64_t tick = EarliestTargetLocked();
    // The two flags let a single waiter at a time sleep or advance; the others stay on m_changed.
    if (!m_advancing && !m_sleeping && AllWaitingLocked() && tick > m_rule.TimeNs()) {
      // Paused or ended there is no due time, and this waiter falls through to m_changed until a
      // command publishes.
      if (const auto due = m_rule.DueAt(tick)) {
        if (m_wall->Now() >= *due) {
          // AdvanceAndTell lets go of the lock, so this flag is what holds the other waiters back
          // until the callbacks have returned.
          m_advancing = true;
          AdvanceAndTell(lock);
          m_advancing = false;
          m_changed.notify_all();
          continue;
        }
        // Set before unlocking: a sleeper does not hear m_changed, and others must know to
        // interrupt the wall clock instead.
        m_sleeping = true;
        lock.unlock();
        m_wall->SleepUntil(*due);
        lock.lock();
        m_sleeping = false;
        continue;
      }
    }
    m_changed.wait(lock);
  }
  // From here until its next Wait this waiter keeps AllWaitingLocked false, so time stands still
  // while its loop works.
  waiter->waiting = false;
  return result;
}

void SimClock::AdvanceAndTell(std::unique_lock<std::mutex>& lock) {
  // The tell lock comes first: let go of the clock's lock to take it, then look again, for
  // a command or a waiter may have come in between.
  lock.unlock();
  {
    // Commands take m_tell and then m_mutex; taking them the other way round here could deadlock.
    std::lock_guard tell{m_tell};
    Moved moved = Moved::kNothing;
    HALSIM_ClockState state;
    {
      std::lock_guard relock{m_mutex};
      // If a waiter joined or was interrupted meanwhile, nothing moves. Advance tests the due time
      // again itself, which covers a pause or a new speed.
      if (AllWaitingLocked()) moved = m_rule.Advance(EarliestTargetLocked(), m_wall->Now());
      if (moved != Moved::kNothing) PublishLocked();
      state = StateLocked();
    }
    if (moved == Moved::kToTick) Tell(HALSIM_CLOCK_TIME_MOVED, state);
    if (moved == Moved::kStepDone || moved == Moved::kEnded) {
      Tell(HALSIM_CLOCK_STATE_CHANGED, state);
    }
  }
  lock.lock();
}

// An interrupted waiter counts as running, since its Wait is about to return.
bool SimClock::AllWaitingLocked() const {
  return std::all_of(m_waiters.begin(), m_waiters.end(),
                     [](const auto& w) { return w->waiting && !w->interrupted; });
}

// A waiter outside Wait still has its old target, so the result means something only while
// AllWaitingLocked holds.
std::int64_t SimClock::EarliestTargetLocked() const {
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const auto& w : m_waiters) earliest = std::min(earliest, w->target);
  return earliest;
}

// Must follow each change of the rule under the same lock: it refreshes the atomic copy of the
// time and wakes both kinds of waiting thread.
void SimClock::PublishLocked() {
  m_timeNs.store(m_rule.TimeNs(), std::memory_order_release);
  m_changed.notify_all();
  if (m_sleeping) m_wall->Interrupt();
}

std::int32_t SimClock::AddCallback(HALSIM_ClockCallback callback, void* param) {
  if (callback == nullptr) return 0;
  std::lock_guard tell{m_tell};
  const std::int32_t id = m_nextCallbackId++;
  m_callbacks.push_back({id, callback, param});
  return id;
}

// Waits for a round of callbacks on another thread to finish, so once this returns that thread is
// no longer using param.
void SimClock::RemoveCallback(std::int32_t id) {
  std::lock_guard tell{m_tell};
  std::erase_if(m_callbacks, [id](const Callback& c) { return c.id == id; });
}

// The caller must hold m_tell. The state is the caller's local copy, so a callback must not keep
// the pointer.
void SimClock::Tell(HALSIM_ClockEvent event, const HALSIM_ClockState& state) const {
  for (const Callback& callback : m_callbacks) callback.function(callback.param, event, &state);
}

}  // namespace halsim::clock
