// The simulated clock with real loop threads on a wall clock the test moves: ticks told
// before they run, several loops in one time, speed waiting for the wall clock, pause
// interrupting that wait, a step told done after its last iteration, interrupts and the end.
// Every wait is bounded; nothing sleeps for a fixed time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeWallClock.h"
#include "clock/SimClock.h"
#include "testkit/WaitUntil.h"

namespace halsim_test {
namespace {

using halsim::clock::SimClock;
using namespace std::chrono_literals;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kPeriod = 20 * kMs;
constexpr auto kBudget = 20s;

// What happened, in order: the clock's tells and the loops' iterations.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock{m_mutex};
    m_events.push_back(std::move(event));
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock{m_mutex};
    return m_events;
  }
  bool Holds(const std::string& event) const {
    std::lock_guard lock{m_mutex};
    return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_events;
};

std::string PhaseName(HALSIM_ClockPhase phase) {
  switch (phase) {
    case HALSIM_CLOCK_PLAYING:
      return "playing";
    case HALSIM_CLOCK_PAUSED:
      return "paused";
    case HALSIM_CLOCK_STEPPING:
      return "stepping";
    case HALSIM_CLOCK_ENDED:
      return "ended";
  }
  return "?";
}

void LogTell(void* log, HALSIM_ClockEvent event, const HALSIM_ClockState* state) {
  const std::string ms = std::to_string(state->timeNs / kMs);
  static_cast<EventLog*>(log)->Add(
      event == HALSIM_CLOCK_TIME_MOVED ? "time " + ms : PhaseName(state->phase) + " at " + ms);
}

class SimClockTest : public ::testing::Test {
 protected:
  void Start(const HALSIM_ClockSettings& settings) {
    m_callback = m_clock.AddCallback(&LogTell, &m_log);
    ASSERT_EQ(m_clock.Configure(settings), HALSIM_CLOCK_OK);
  }
  ~SimClockTest() override {
    for (std::thread& loop : m_loops) loop.join();
    m_clock.RemoveCallback(m_callback);
  }

  struct Loop {
    std::string name;
    std::int64_t period;
    std::int64_t last;
  };

  // Loops of `period` that log each iteration (named `name`) until their wait says stop;
  // each checks that every iteration sees exactly its own tick. All join the clock before
  // any starts, so that none runs ahead of the others.
  void RunLoops(const std::vector<Loop>& loops) {
    std::vector<HALSIM_ClockWaiter*> joined;
    for (std::size_t i = 0; i < loops.size(); ++i) joined.push_back(m_clock.Join());
    for (std::size_t i = 0; i < loops.size(); ++i) StartLoop(loops[i], joined[i]);
  }

  void StartLoop(const Loop& loop, HALSIM_ClockWaiter* waiter) {
    m_waiters.push_back(waiter);
    m_loops.emplace_back([this, waiter, name = loop.name, period = loop.period, last = loop.last] {
      for (std::int64_t tick = period; tick <= last; tick += period) {
        const HALSIM_ClockWaitResult result = m_clock.Wait(waiter, tick);
        if (result != HALSIM_CLOCK_WAIT_REACHED) {
          m_log.Add(name + (result == HALSIM_CLOCK_WAIT_ENDED ? " ended" : " interrupted"));
          break;
        }
        const std::int64_t seen = m_clock.TimeNs();
        m_log.Add(name + " " + std::to_string(seen / kMs) +
                  (seen == tick ? "" : " (not its tick)"));
      }
      m_clock.Leave(waiter);
    });
  }

  std::shared_ptr<FakeWallClock> m_wall = std::make_shared<FakeWallClock>();
  SimClock m_clock{m_wall};
  EventLog m_log;
  std::int32_t m_callback = 0;
  std::vector<HALSIM_ClockWaiter*> m_waiters;
  std::vector<std::thread> m_loops;
};

HALSIM_ClockSettings Unthrottled(std::int64_t endNs = -1) { return {kPeriod, 1.0, 0, 1, endNs}; }

TEST_F(SimClockTest, EachTickIsToldBeforeTheLoopRunsItAndTheLoopSeesExactlyItsTick) {
  Start(Unthrottled());
  RunLoops({{"run", kPeriod, 200 * kPeriod}});
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("run 4000"); }, 1ms));
  std::vector<std::string> expected = {"playing at 0"};
  for (std::int64_t ms = 20; ms <= 4000; ms += 20) {
    expected.push_back("time " + std::to_string(ms));
    expected.push_back("run " + std::to_string(ms));
  }
  EXPECT_EQ(m_log.Events(), expected);
}

TEST_F(SimClockTest, TimeMovesOnlyWhileEveryLoopWaitsToTheEarliestTickOfAny) {
  // Checked by breaking it: moving time once any loop waits, to the earliest tick of those
  // waiting, made a loop run at another's tick every run; letting a loop run a tick while it
  // was still being told made one run before its tick's tell (29 runs in 100 under
  // ThreadSanitizer).
  Start(Unthrottled());
  RunLoops({{"a", 20 * kMs, 120 * kMs}, {"b", 30 * kMs, 120 * kMs}});
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("a 120") && m_log.Holds("b 120"); }, 1ms));
  // The tells in order, each iteration after the tell of its tick and before the next tell.
  std::vector<std::string> tells;
  std::vector<std::string> sinceTell;
  for (const std::string& event : m_log.Events()) {
    if (event.starts_with("time ")) {
      tells.push_back(event);
      sinceTell.clear();
      continue;
    }
    if (event.starts_with("playing")) continue;
    ASSERT_FALSE(tells.empty()) << event << " ran before any tick";
    const std::string time = tells.back().substr(5);
    EXPECT_TRUE(event.ends_with(" " + time)) << event << " ran at tick " << time;
  }
  EXPECT_EQ(tells, (std::vector<std::string>{"time 20", "time 30", "time 40", "time 60", "time 80",
                                             "time 90", "time 100", "time 120"}));
}

TEST_F(SimClockTest, AtASpeedATickWaitsForTheWallClockAndAPauseStopsThatWait) {
  Start({kPeriod, 2.0, 0, 0, -1});
  const auto start = m_wall->Now();
  RunLoops({{"run", kPeriod, 100 * kPeriod}});
  // The loop sleeps toward its first tick, due after 10 ms of wall time at 2x.
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_wall->SleepingUntil().has_value(); }, 1ms));
  EXPECT_EQ(*m_wall->SleepingUntil() - start, 10ms);
  EXPECT_EQ(m_clock.TimeNs(), 0);
  m_wall->Advance(10ms);
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("run 20"); }, 1ms));
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_wall->SleepingUntil().has_value(); }, 1ms));

  // Paused, nobody sleeps toward a tick, and no wall time moves the simulated time.
  ASSERT_EQ(m_clock.Pause(), HALSIM_CLOCK_OK);
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return !m_wall->SleepingUntil(); }, 1ms));
  m_wall->Advance(10s);
  EXPECT_EQ(m_clock.TimeNs(), 20 * kMs);
  EXPECT_EQ(m_clock.State().phase, HALSIM_CLOCK_PAUSED);

  // Played again, the next tick is due a period of wall time at 2x after the play.
  const auto played = m_wall->Now();
  ASSERT_EQ(m_clock.Play(), HALSIM_CLOCK_OK);
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_wall->SleepingUntil().has_value(); }, 1ms));
  EXPECT_EQ(*m_wall->SleepingUntil() - played, 10ms);
  m_clock.Interrupt(m_waiters.front());
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("run interrupted"); }, 1ms));
}

TEST_F(SimClockTest, AStepIsToldDoneOnlyOnceItsLastIterationHasRun) {
  Start({kPeriod, 1.0, 1, 0, -1});
  RunLoops({{"run", kPeriod, 100 * kPeriod}});
  ASSERT_EQ(m_clock.Step(3), HALSIM_CLOCK_OK);
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("paused at 60"); }, 1ms));
  EXPECT_EQ(m_log.Events(),
            (std::vector<std::string>{"paused at 0", "stepping at 0", "time 20", "run 20",
                                      "time 40", "run 40", "time 60", "run 60", "paused at 60"}));
  EXPECT_EQ(m_clock.TimeNs(), 60 * kMs);
  m_clock.Interrupt(m_waiters.front());
}

TEST_F(SimClockTest, AnInterruptEndsOneWaitOfItsWaiterAndTheEndEndsEveryWait) {
  Start({kPeriod, 1.0, 1, 0, -1});
  HALSIM_ClockWaiter* waiter = m_clock.Join();
  // Paused, the wait could only ever end by the interrupt, made before or while it waits.
  std::thread stopper{[&] { m_clock.Interrupt(waiter); }};
  EXPECT_EQ(m_clock.Wait(waiter, kPeriod), HALSIM_CLOCK_WAIT_INTERRUPTED);
  stopper.join();
  // One interrupt ends one wait: played again, the next wait reaches its tick.
  ASSERT_EQ(m_clock.Play(), HALSIM_CLOCK_OK);
  std::thread ticker{[&] {
    testkit::WaitUntil(
        kBudget, [&] { return m_wall->SleepingUntil().has_value(); }, 1ms);
    m_wall->Advance(20ms);
  }};
  EXPECT_EQ(m_clock.Wait(waiter, kPeriod), HALSIM_CLOCK_WAIT_REACHED);
  ticker.join();
  m_clock.Leave(waiter);

  ASSERT_EQ(m_clock.Configure(Unthrottled(100 * kMs)), HALSIM_CLOCK_OK);
  RunLoops({{"a", 20 * kMs, 1000 * kMs}, {"b", 40 * kMs, 1000 * kMs}});
  ASSERT_TRUE(testkit::WaitUntil(
      kBudget, [&] { return m_log.Holds("a ended") && m_log.Holds("b ended"); }, 1ms));
  EXPECT_TRUE(m_log.Holds("a 100"));
  EXPECT_TRUE(m_log.Holds("b 80"));
  EXPECT_FALSE(m_log.Holds("time 120"));
  EXPECT_TRUE(m_log.Holds("ended at 100"));
  EXPECT_EQ(m_clock.State().phase, HALSIM_CLOCK_ENDED);
  EXPECT_EQ(m_clock.Play(), HALSIM_CLOCK_HAS_ENDED);
}

}  // namespace
}  // namespace halsim_test
