// The simulated clock's rule, driven by hand on a wall time the test chooses: when ticks are
// due at each speed, pause and play, steps, the end, late loops, and the refusals. No thread,
// no sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "clock/ClockRule.h"

namespace halsim_test {
namespace {

using halsim::clock::ClockRule;
using halsim::clock::Moved;
using halsim::clock::WallTime;
using namespace std::chrono_literals;

constexpr std::int64_t kMs = 1'000'000;
// Nanoseconds, as all simulated times here are; only wall times use chrono types.
constexpr std::int64_t kPeriod = 20 * kMs;
// An hour past the wall clock's zero, so a rule that measured from zero instead of from the start
// it was given would fail the due times below.
const WallTime kStart = WallTime{} + 1h;

// An end of -1 means the run has no end: with it the unthrottled test runs on to 150 s. The braces
// below fill the struct by position: period, speed, paused, unthrottled, end.
HALSIM_ClockSettings Settings(double speed = 1.0, bool paused = false, bool unthrottled = false,
                              std::int64_t endNs = -1) {
  return {kPeriod, speed, paused ? 1 : 0, unthrottled ? 1 : 0, endNs};
}

// Takes every tick of a loop with period `period` until `until`, each the moment it is due;
// returns the time after.
std::int64_t RunTicks(ClockRule& rule, std::int64_t period, std::int64_t until) {
  // The integer division drops the part of a period already run, so the first tick is the next
  // multiple strictly after the current time: from 30 ms with a period of 20 ms it is 40 ms, and
  // from 20 ms it is also 40 ms.
  for (std::int64_t tick = rule.TimeNs() / period * period + period; tick <= until;
       tick += period) {
    // No due time means the rule is not running toward a tick, so the loop stops. An unthrottled
    // tick is due at WallTime::min(), which the max lifts to kStart so that the wall time handed
    // over never lies before the start.
    const auto due = rule.DueAt(tick);
    if (!due || rule.Advance(tick, std::max(*due, kStart)) != Moved::kToTick) break;
  }
  // Read from the rule rather than from the loop variable, so a run cut short returns less than
  // `until` and the caller's comparison fails.
  return rule.TimeNs();
}

TEST(ClockRuleTest, AThrottledTickIsDueOnceTheWallClockHasRunItsTimeOverTheSpeed) {
  struct Case {
    double speed;
    std::int64_t tickNs;
    std::chrono::nanoseconds due;  // after the start
  };
  const std::vector<Case> cases = {
      {1.0, kPeriod, 20ms},
      {2.0, kPeriod, 10ms},
      {0.1, kPeriod, 200ms},
      {10.0, kPeriod, 2ms},
      // Rounded up: never a wall nanosecond before the tick's time is reached.
      {3.0, kPeriod, std::chrono::nanoseconds{6'666'667}},
      {1.0, 0, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + ", tick " + std::to_string(c.tickNs));
    ClockRule rule{Settings(c.speed), kStart};
    const auto due = rule.DueAt(c.tickNs);
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due - kStart, c.due);
    // Time already stands at tick 0, so only its due time is checked. For the others, one
    // nanosecond early must leave time alone and the due instant itself must be enough.
    if (c.tickNs > 0) {
      EXPECT_EQ(rule.Advance(c.tickNs, *due - 1ns), Moved::kNothing) << "taken before it is due";
      EXPECT_EQ(rule.TimeNs(), 0);
      EXPECT_EQ(rule.Advance(c.tickNs, *due), Moved::kToTick);
      EXPECT_EQ(rule.TimeNs(), c.tickNs);
    }
  }
}

TEST(ClockRuleTest, TimeIsWholeTicksAndTheirDueTimesNeverDrift) {
  // A million ticks at 3x: the time is exactly their sum, and the last one is due exactly
  // where one division from the start puts it, as no floating-point sum would be.
  ClockRule rule{Settings(3.0), kStart};
  constexpr std::int64_t kTicks = 1'000'000;
  // Each tick is taken at exactly its due time, so no lateness can move the point that due times
  // are counted from, and all of them stay measured from kStart.
  for (std::int64_t k = 1; k <= kTicks; ++k) {
    const auto due = rule.DueAt(k * kPeriod);
    ASSERT_TRUE(due.has_value());
    ASSERT_EQ(rule.Advance(k * kPeriod, *due), Moved::kToTick) << "tick " << k;
  }
  EXPECT_EQ(rule.TimeNs(), kTicks * kPeriod);
  // The product is 20,000,020,000,000, small enough for a double to hold exactly. Divided by 3 it
  // is 6,666,673,333,333.33, so the next tick is due 6,666,673,333,334 ns after the start.
  const double next = static_cast<double>((kTicks + 1) * kPeriod);
  EXPECT_EQ(*rule.DueAt((kTicks + 1) * kPeriod) - kStart,
            std::chrono::nanoseconds{static_cast<std::int64_t>(std::ceil(next / 3.0))});
}

TEST(ClockRuleTest, ALoopMoreThanAPeriodLateCountsOnFromThereInsteadOfCatchingUp) {
  // Checked by breaking it: without the new anchor tick 3 was due at once, 60 ms in.
  ClockRule rule{Settings(), kStart};
  // Tick 1 taken 5 ms late: within a period, so tick 2 stays due on the start's schedule.
  ASSERT_EQ(rule.Advance(kPeriod, kStart + 25ms), Moved::kToTick);
  EXPECT_EQ(*rule.DueAt(2 * kPeriod) - kStart, 40ms);
  EXPECT_EQ(rule.Report().lateTicks, 0u);
  // Tick 2 taken 60 ms late: tick 3 is due a period after that, not at once.
  ASSERT_EQ(rule.Advance(2 * kPeriod, kStart + 100ms), Moved::kToTick);
  // Tick 2 was due at 40 ms and taken at 100 ms, more than the 20 ms period late, so counting
  // restarts there: 100 + 20 = 120 ms. The old schedule would have given 60 ms.
  EXPECT_EQ(*rule.DueAt(3 * kPeriod) - kStart, 120ms);
  EXPECT_EQ(rule.TimeNs(), 2 * kPeriod);
  EXPECT_EQ(rule.Report().lateTicks, 1u) << "the run fell behind its speed once";
}

TEST(ClockRuleTest, PauseHoldsTimeAndPlayCountsOnFromThePlay) {
  ClockRule rule{Settings(), kStart};
  ASSERT_EQ(rule.Advance(kPeriod, kStart + 20ms), Moved::kToTick);
  ASSERT_EQ(rule.Pause(kStart + 30ms), HALSIM_CLOCK_OK);
  EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_PAUSED);
  EXPECT_FALSE(rule.DueAt(2 * kPeriod).has_value()) << "a tick due while paused";
  // Far more wall time has passed than the tick needs, yet Advance must refuse by itself, even for
  // a caller that did not ask DueAt first.
  EXPECT_EQ(rule.Advance(2 * kPeriod, kStart + 10s), Moved::kNothing);
  EXPECT_EQ(rule.TimeNs(), kPeriod);
  // The pause came 10 ms after tick 1, but time stands on the tick, so those 10 ms are not
  // credited: the play starts a full 20 ms wait.
  ASSERT_EQ(rule.Play(kStart + 10s), HALSIM_CLOCK_OK);
  // A whole period of wall time after the play: the paused stretch is no gap in time.
  EXPECT_EQ(*rule.DueAt(2 * kPeriod) - kStart, 10s + 20ms);
}

TEST(ClockRuleTest, ASpeedChangeCountsFromWhereTimeStandsAtTheChange) {
  ClockRule rule{Settings(), kStart};
  ASSERT_EQ(rule.Advance(kPeriod, kStart + 20ms), Moved::kToTick);
  // Time still stands at tick 1 (20 ms), so the 5 ms of wall time since then do not count. The
  // whole period to tick 2 is ahead, and at 0.5x it takes 40 ms from the change.
  ASSERT_EQ(rule.SetSpeed(0.5, kStart + 25ms), HALSIM_CLOCK_OK);
  EXPECT_EQ(*rule.DueAt(2 * kPeriod) - kStart, 25ms + 40ms);
  ASSERT_EQ(rule.SetSpeed(10.0, kStart + 30ms), HALSIM_CLOCK_OK);
  EXPECT_EQ(*rule.DueAt(2 * kPeriod) - kStart, 30ms + 2ms);
  EXPECT_EQ(rule.Report().speed, 10.0);
}

TEST(ClockRuleTest, UnthrottledEveryTickIsDueAtOnceUntilASpeedIsSet) {
  ClockRule rule{Settings(1.0, false, true), kStart};
  // These are 7,500 ticks, all taken at kStart, because RunTicks never moves the wall time past a
  // tick's due time.
  EXPECT_EQ(RunTicks(rule, kPeriod, 150'000 * kMs), 150'000 * kMs) << "150 s at one wall instant";
  ASSERT_EQ(rule.SetSpeed(2.0, kStart + 1s), HALSIM_CLOCK_OK);
  // Setting a speed also ends the unthrottled mode, and due times are then counted from the moment
  // of that command: one period at 2x is 10 ms after it.
  EXPECT_FALSE(rule.Report().unthrottled);
  EXPECT_EQ(*rule.DueAt(rule.TimeNs() + kPeriod) - kStart, 1s + 10ms);
  ASSERT_EQ(rule.SetUnthrottled(true, kStart + 2s), HALSIM_CLOCK_OK);
  // The earliest value the type can hold, so the tick is due whatever the wall clock reads.
  EXPECT_EQ(rule.DueAt(rule.TimeNs() + kPeriod), WallTime::min());
}

TEST(ClockRuleTest, AStepRunsItsPeriodsThenPausesAtTheLastOnceTheNextTickIsWaitedFor) {
  struct Case {
    std::string name;
    std::int64_t pausedAt;  // ticks of a 10 ms loop taken first (a loop finer than the period)
    std::int64_t periods;
    std::int64_t target;
  };
  // A step's target lies on a period boundary, not a fixed span ahead: one period from 30 ms ends
  // at 40 ms, not at 50 ms. Three periods from 20 ms end at 80 ms.
  const std::vector<Case> cases = {
      {"from the start", 0, 1, kPeriod},
      {"three from a period's boundary", kPeriod, 3, 4 * kPeriod},
      {"from mid-period, to the next boundary", 30 * kMs, 1, 2 * kPeriod},
      {"the most periods", 0, HALSIM_CLOCK_MAX_STEPS, HALSIM_CLOCK_MAX_STEPS * kPeriod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRule rule{Settings(1.0, false, true), kStart};
    // Brings the rule to the starting time with a loop of half the period, the only way here to
    // stand between two boundaries. With pausedAt 0 it takes no tick.
    RunTicks(rule, 10 * kMs, c.pausedAt);
    ASSERT_EQ(rule.Pause(kStart), HALSIM_CLOCK_OK);
    ASSERT_EQ(rule.Step(c.periods, kStart), HALSIM_CLOCK_OK);
    EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_STEPPING);
    // The loop's ticks up to the target are due at once, whatever the speed.
    std::int64_t tick = rule.TimeNs() + 10 * kMs;
    for (; tick <= c.target; tick += 10 * kMs) {
      ASSERT_EQ(rule.Advance(tick, kStart), Moved::kToTick) << "tick " << tick;
    }
    // Reaching the target is not the end of the step, since the loop has yet to run that tick's
    // iteration.
    EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_STEPPING) << "paused before the last iteration";
    // `tick` is now 10 ms past the target. Waiting for it shows that the loop has finished the
    // target's iteration, so the step completes, and time stays at the target instead of moving to
    // this tick.
    EXPECT_EQ(rule.Advance(tick, kStart), Moved::kStepDone);
    EXPECT_EQ(rule.TimeNs(), c.target);
    EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_PAUSED);
  }
}

TEST(ClockRuleTest, AStepWhilePlayingPausesFirstAndOneDuringAStepAddsToIt) {
  ClockRule rule{Settings(), kStart};
  ASSERT_EQ(rule.Advance(kPeriod, kStart + 20ms), Moved::kToTick);
  ASSERT_EQ(rule.Step(1, kStart + 30ms), HALSIM_CLOCK_OK);
  // The second step extends the first one's target: from 20 ms, 1 + 2 periods give 80 ms, which is
  // tick 4.
  ASSERT_EQ(rule.Step(2, kStart + 30ms), HALSIM_CLOCK_OK);
  EXPECT_EQ(RunTicks(rule, kPeriod, 4 * kPeriod), 4 * kPeriod);
  EXPECT_EQ(rule.Advance(5 * kPeriod, kStart + 30ms), Moved::kStepDone);
  EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_PAUSED);
  EXPECT_EQ(rule.TimeNs(), 4 * kPeriod);
  // Play after a step plays on from the step's end.
  ASSERT_EQ(rule.Play(kStart + 1s), HALSIM_CLOCK_OK);
  EXPECT_EQ(*rule.DueAt(5 * kPeriod) - kStart, 1s + 20ms);
}

TEST(ClockRuleTest, TheRunEndsAtItsEndTimeOnceATickBeyondItIsWaitedFor) {
  struct Case {
    std::string name;
    HALSIM_ClockSettings settings;
    std::int64_t endNs;
  };
  // The end need not lie on a tick. With 55 ms the last tick taken is 40 ms, the next would be 60
  // ms, and time must finish at 55 ms. With an end of 0 no tick is taken at all.
  const std::vector<Case> cases = {
      {"unthrottled, on a tick", Settings(1.0, false, true, 150'000 * kMs), 150'000 * kMs},
      {"unthrottled, between ticks", Settings(1.0, false, true, 55 * kMs), 55 * kMs},
      {"at a speed", Settings(4.0, false, false, 3 * kPeriod), 3 * kPeriod},
      {"at time 0", Settings(1.0, false, true, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRule rule{c.settings, kStart};
    const std::int64_t last = RunTicks(rule, kPeriod, c.endNs);
    EXPECT_EQ(last, c.endNs / kPeriod * kPeriod) << "every tick up to the end is taken";
    const std::int64_t beyond = last + kPeriod;
    // The due time is asked for before the end is reached, while the rule still gives one; after
    // the end DueAt returns nothing, as checked below.
    EXPECT_EQ(rule.Advance(beyond, *rule.DueAt(beyond)), Moved::kEnded);
    EXPECT_EQ(rule.TimeNs(), c.endNs);
    EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_ENDED);
    EXPECT_FALSE(rule.DueAt(beyond).has_value());
    EXPECT_EQ(rule.Play(kStart), HALSIM_CLOCK_HAS_ENDED);
    EXPECT_EQ(rule.Step(1, kStart), HALSIM_CLOCK_HAS_ENDED);
    EXPECT_EQ(rule.Report().phase, HALSIM_CLOCK_ENDED);
  }
}

TEST(ClockRuleTest, RefusedCommandsAndSettingsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas cannot capture. They can name kStart because it is
    // at namespace scope, but not the local nan and inf, hence the limits spelled out again in two
    // of them.
    HALSIM_ClockResult (*command)(ClockRule&);
    HALSIM_ClockResult expected;
  };
  const std::vector<Case> cases = {
      {"speed 0", [](ClockRule& r) { return r.SetSpeed(0.0, kStart); }, HALSIM_CLOCK_BAD_SPEED},
      {"speed 0.09", [](ClockRule& r) { return r.SetSpeed(0.09, kStart); }, HALSIM_CLOCK_BAD_SPEED},
      {"speed 10.01", [](ClockRule& r) { return r.SetSpeed(10.01, kStart); },
       HALSIM_CLOCK_BAD_SPEED},
      {"speed -1", [](ClockRule& r) { return r.SetSpeed(-1.0, kStart); }, HALSIM_CLOCK_BAD_SPEED},
      {"speed NaN",
       [](ClockRule& r) { return r.SetSpeed(std::numeric_limits<double>::quiet_NaN(), kStart); },
       HALSIM_CLOCK_BAD_SPEED},
      {"speed inf",
       [](ClockRule& r) { return r.SetSpeed(std::numeric_limits<double>::infinity(), kStart); },
       HALSIM_CLOCK_BAD_SPEED},
      {"step 0", [](ClockRule& r) { return r.Step(0, kStart); }, HALSIM_CLOCK_BAD_STEPS},
      {"step -1", [](ClockRule& r) { return r.Step(-1, kStart); }, HALSIM_CLOCK_BAD_STEPS},
      {"step too many", [](ClockRule& r) { return r.Step(HALSIM_CLOCK_MAX_STEPS + 1, kStart); },
       HALSIM_CLOCK_BAD_STEPS},
      // Commands that find the state as asked are no change either.
      {"play while playing", [](ClockRule& r) { return r.Play(kStart); }, HALSIM_CLOCK_OK},
      {"the same speed", [](ClockRule& r) { return r.SetSpeed(2.0, kStart); }, HALSIM_CLOCK_OK},
      {"throttled again", [](ClockRule& r) { return r.SetUnthrottled(false, kStart); },
       HALSIM_CLOCK_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts playing, throttled and at 2x, which is what the last three commands ask for. Changing
    // these settings would turn those cases into real changes.
    ClockRule rule{Settings(2.0), kStart};
    const halsim::clock::ClockReport before = rule.Report();
    EXPECT_EQ(c.command(rule), c.expected);
    // Compares the whole report, including its change count, so a command that counted a change
    // without making one would fail too.
    EXPECT_EQ(rule.Report(), before);
  }

  struct SettingsCase {
    std::string name;
    HALSIM_ClockSettings settings;
    HALSIM_ClockResult expected;
  };
  // The period cases lie one nanosecond outside the accepted range of 1 ms to 1 s. For the end, 0
  // is a valid time and -1 means none, so -2 is the first value refused.
  const std::vector<SettingsCase> settings = {
      {"the defaults", HALSIM_ClockSettings{kPeriod, 1.0, 0, 0, -1}, HALSIM_CLOCK_OK},
      {"period 0", {0, 1.0, 0, 0, -1}, HALSIM_CLOCK_BAD_PERIOD},
      {"period under 1 ms", {kMs - 1, 1.0, 0, 0, -1}, HALSIM_CLOCK_BAD_PERIOD},
      {"period over 1 s", {1000 * kMs + 1, 1.0, 0, 0, -1}, HALSIM_CLOCK_BAD_PERIOD},
      {"speed 11", {kPeriod, 11.0, 0, 0, -1}, HALSIM_CLOCK_BAD_SPEED},
      {"speed NaN", {kPeriod, nan, 0, 0, -1}, HALSIM_CLOCK_BAD_SPEED},
      {"speed inf", {kPeriod, inf, 0, 0, -1}, HALSIM_CLOCK_BAD_SPEED},
      {"end -2", {kPeriod, 1.0, 0, 0, -2}, HALSIM_CLOCK_BAD_END},
      {"end 0", {kPeriod, 1.0, 0, 0, 0}, HALSIM_CLOCK_OK},
  };
  for (const SettingsCase& c : settings) {
    EXPECT_EQ(ClockRule::Check(c.settings), c.expected) << c.name;
  }
}

TEST(ClockRuleTest, EveryChangeOfStateCountsOnceAndTicksCountNone) {
  ClockRule rule{Settings(), kStart};
  std::uint64_t change = rule.Report().change;
  // Moves the baseline on after each check, so a call judges only what happened since the previous
  // one. Every command below therefore needs its own call right after it.
  const auto expectChange = [&](bool counted, const std::string& what) {
    const std::uint64_t now = rule.Report().change;
    EXPECT_EQ(now, counted ? change + 1 : change) << what;
    change = now;
  };
  rule.Advance(kPeriod, kStart + 20ms);
  expectChange(false, "a tick");
  rule.Pause(kStart + 20ms);
  expectChange(true, "pause");
  rule.Pause(kStart + 20ms);
  expectChange(false, "pause again");
  rule.Step(1, kStart + 20ms);
  expectChange(true, "step");
  rule.Advance(2 * kPeriod, kStart + 20ms);
  expectChange(false, "the step's tick");
  // The step's target is 40 ms, so waiting for 60 ms takes no tick but completes the step. That
  // return to paused is a change of state and counts.
  rule.Advance(3 * kPeriod, kStart + 20ms);
  expectChange(true, "the step done");
  rule.SetSpeed(5.0, kStart + 20ms);
  expectChange(true, "speed");
  rule.Play(kStart + 20ms);
  expectChange(true, "play");
}

}  // namespace
}  // namespace halsim_test
