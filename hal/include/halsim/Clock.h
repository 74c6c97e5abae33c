#ifndef HALSIM_CLOCK_H
#define HALSIM_CLOCK_H

/* The simulated clock: the time of the simulation, in whole nanoseconds since its start,
 * which the robot loop, the driver station's match time and the robot's physics advance on.
 * Nothing robot-facing reads the wall clock.
 *
 * The clock runs at a speed of 0.1 to 10 times the wall clock, is paused, steps a number of
 * robot periods (then pauses), or runs unthrottled: as fast as the loops waiting on it go.
 * Time moves on only when every waiter (HALSIM_JoinClock) waits, to the earliest time one
 * of them waits for, so that a loop always sees each of its own ticks and never a time
 * between them: the loop's iteration at time T sees HALSIM_GetClockTimeNs() == T. Throttled,
 * a tick is taken once the wall clock reaches it; a loop that falls more than a period
 * behind is not caught up in a burst: the clock counts on from where it is, running slower
 * than asked. A run with an end time (HALSIM_ConfigureClock's endNs) ends there: the ticks
 * up to the end are taken, then every wait returns HALSIM_CLOCK_WAIT_ENDED.
 *
 * Threads. Every function may be called from any thread. Callbacks run on the thread that
 * moved the time or gave the command, one at a time, in the order of the changes, never
 * while the clock holds a lock a command needs; a callback must not call the clock's
 * commands, register or cancel callbacks (it would wait for itself). */

#include <stdint.h>

#include "halsim/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The slowest and fastest throttled speeds, in simulated seconds per wall second. */
#define HALSIM_CLOCK_MIN_SPEED 0.1
#define HALSIM_CLOCK_MAX_SPEED 10.0
/** The most robot periods one step may take. */
#define HALSIM_CLOCK_MAX_STEPS 1000000

/** What the clock is doing. */
typedef enum {
  HALSIM_CLOCK_PLAYING = 0,  /**< time runs, at the speed or unthrottled */
  HALSIM_CLOCK_PAUSED = 1,   /**< time stands still until a command */
  HALSIM_CLOCK_STEPPING = 2, /**< a step runs, unthrottled; paused once it is done */
  HALSIM_CLOCK_ENDED = 3     /**< the end time was reached; time stands still for good */
} HALSIM_ClockPhase;

/** The clock's state, as clients are told it. */
typedef struct {
  HALSIM_ClockPhase phase;
  /** Whether playing means as fast as the loops go rather than at `speed`. */
  HAL_Bool unthrottled;
  /** The throttled speed, HALSIM_CLOCK_MIN_SPEED to HALSIM_CLOCK_MAX_SPEED. */
  double speed;
  /** Simulated nanoseconds since the start. */
  int64_t timeNs;
  /** One robot period, the unit of a step, in nanoseconds. */
  int64_t periodNs;
  /** Where the run ends, in simulated nanoseconds; -1 when it runs until stopped. */
  int64_t endNs;
  /** The wall clock (nanoseconds since the Unix epoch) at simulated time 0. */
  int64_t startUnixNs;
  /** Counts the changes of state since the clock was configured: every command that changed
   *  something, a step done, the end. */
  uint64_t change;
  /** Ticks taken more than a period late at the speed: the loops' work took longer than the
   *  wall time the speed gives a period, and the run fell behind it. */
  uint64_t lateTicks;
} HALSIM_ClockState;

/** How the clock starts, for HALSIM_ConfigureClock. */
typedef struct {
  /** One robot period in nanoseconds, 1 ms to 1 s. */
  int64_t periodNs;
  /** The throttled speed, HALSIM_CLOCK_MIN_SPEED to HALSIM_CLOCK_MAX_SPEED. */
  double speed;
  /** Start paused at 0 rather than playing. */
  HAL_Bool paused;
  /** Play as fast as the loops go. */
  HAL_Bool unthrottled;
  /** Where the run ends (simulated nanoseconds, 0 or more); -1: no end. */
  int64_t endNs;
} HALSIM_ClockSettings;

/** What a command or a configuration came to. */
typedef enum {
  HALSIM_CLOCK_OK = 0,
  HALSIM_CLOCK_BAD_SPEED = 1,  /**< not a number from 0.1 to 10; nothing changed */
  HALSIM_CLOCK_BAD_STEPS = 2,  /**< not 1 to HALSIM_CLOCK_MAX_STEPS periods; nothing changed */
  HALSIM_CLOCK_BAD_PERIOD = 3, /**< a period outside 1 ms to 1 s; nothing changed */
  HALSIM_CLOCK_BAD_END = 4,    /**< an end time below -1; nothing changed */
  HALSIM_CLOCK_HAS_ENDED = 5   /**< the run has reached its end: it cannot play or step */
} HALSIM_ClockResult;

/** The settings a clock starts with when nothing configures it: a 20 ms period, playing at
 *  1x, no end. */
HALSIM_API HALSIM_ClockSettings HALSIM_DefaultClockSettings(void);

/** Starts the clock afresh: time 0 now, as `settings` say. Hosts call it before loading
 *  extensions and starting loops; no thread may wait on the clock meanwhile. Callbacks stay
 *  registered. Refuses invalid settings, changing nothing. */
HALSIM_API HALSIM_ClockResult HALSIM_ConfigureClock(const HALSIM_ClockSettings* settings);

/** The simulated time now, in nanoseconds since the start. Never blocks, never goes back. */
HALSIM_API int64_t HALSIM_GetClockTimeNs(void);
/** The clock's whole state. */
HALSIM_API void HALSIM_GetClockState(HALSIM_ClockState* state);

/** Plays from where time stands (a step under way turns into playing); refused once ended. */
HALSIM_API HALSIM_ClockResult HALSIM_PlayClock(void);
/** Holds time where it stands (a step under way stops there). */
HALSIM_API HALSIM_ClockResult HALSIM_PauseClock(void);
/** Sets the throttled speed; playing unthrottled turns into playing at that speed. */
HALSIM_API HALSIM_ClockResult HALSIM_SetClockSpeed(double speed);
/** Plays unthrottled (true) or at the speed (false) from now on. */
HALSIM_API HALSIM_ClockResult HALSIM_SetClockUnthrottled(HAL_Bool unthrottled);
/** Runs the next `periods` ticks of the robot period unthrottled, then pauses, at the time of
 *  the last one once every waiter waits beyond it (its iteration has run). Playing, it pauses
 *  where it is first; during a step, the new periods add to it. Returns at once; the end of
 *  the step is a change of state (phase HALSIM_CLOCK_PAUSED) that callbacks hear. */
HALSIM_API HALSIM_ClockResult HALSIM_StepClock(int32_t periods);

/** A one-line description of a result, for messages. */
HALSIM_API const char* HALSIM_DescribeClockResult(HALSIM_ClockResult result);

/** What a callback is told. */
typedef enum {
  HALSIM_CLOCK_TIME_MOVED = 0,   /**< time moved on to a tick, before the waiters run it */
  HALSIM_CLOCK_STATE_CHANGED = 1 /**< a command changed the state, a step ended, or the end */
} HALSIM_ClockEvent;

typedef void (*HALSIM_ClockCallback)(void* param, HALSIM_ClockEvent event,
                                     const HALSIM_ClockState* state);

/** Registers a callback for every move of time and change of state; returns its id (never
 *  0), or 0 for a null callback. */
HALSIM_API int32_t HALSIM_RegisterClockCallback(HALSIM_ClockCallback callback, void* param);
/** Cancels a callback; once this returns it is not running and is not called again. */
HALSIM_API void HALSIM_CancelClockCallback(int32_t id);

/** One loop that waits on the clock. Time moves on only while every waiter waits. */
typedef struct HALSIM_ClockWaiter HALSIM_ClockWaiter;

/** What a wait came to. */
typedef enum {
  HALSIM_CLOCK_WAIT_REACHED = 0,    /**< time is at the time waited for (or past it) */
  HALSIM_CLOCK_WAIT_ENDED = 1,      /**< the run ended before it */
  HALSIM_CLOCK_WAIT_INTERRUPTED = 2 /**< HALSIM_InterruptClockWaiter was called */
} HALSIM_ClockWaitResult;

/** A new waiter; until it waits, time does not move on. */
HALSIM_API HALSIM_ClockWaiter* HALSIM_JoinClock(void);
/** Waits until simulated time reaches `timeNs`. Only the waiter's own thread waits on it. */
HALSIM_API HALSIM_ClockWaitResult HALSIM_WaitForClock(HALSIM_ClockWaiter* waiter, int64_t timeNs);
/** Makes the waiter's wait return HALSIM_CLOCK_WAIT_INTERRUPTED now, or, when it does not
 *  wait, its next wait at once (one interrupt is kept until a wait takes it): how a loop is
 *  stopped. Any thread. */
HALSIM_API void HALSIM_InterruptClockWaiter(HALSIM_ClockWaiter* waiter);
/** Removes the waiter and frees it; no wait on it may run. Null is ignored. */
HALSIM_API void HALSIM_LeaveClock(HALSIM_ClockWaiter* waiter);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_CLOCK_H */
