// The replay clock step by step on a wall clock the test owns: play, pause, speed, seek,
// loop, the end and the time-message throttle, each step checked against the exact state
// and times expected. No sleep anywhere.
#include "replay/ReplayClock.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::detail::replay {
namespace {

using testkit::PrintTo;

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using TimePoint = ReplayClock::TimePoint;

// A recording of one second, at log times past 2^53 ns as real ones are.
constexpr std::uint64_t kStart = 1'700'000'000'000'000'000;
constexpr std::uint64_t kMs = 1'000'000;
constexpr DataRange kData{kStart, kStart + 1000 * kMs};
const TimePoint kOrigin{std::chrono::hours{1}};

TimePoint Wall(double ms) { return kOrigin + nanoseconds{std::llround(ms * 1e6)}; }
// Log time `ms` after the data's start; negative ones before it.
std::uint64_t Log(double ms) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(kStart) + std::llround(ms * 1e6));
}

constexpr auto kPlaying = PlaybackPhase::kPlaying;
constexpr auto kPaused = PlaybackPhase::kPaused;
constexpr auto kEnded = PlaybackPhase::kEnded;

enum class Do {
  kPlay,
  kPause,
  kSeek,     // to log ms `arg`
  kSpeed,    // factor `arg`
  kLoop,     // on when `arg` is not 0
  kControl,  // `control`
  kAdvance,  // expect `state`, or nothing
  kTimeAt,   // expect `timeMs`
  kTime,     // a time message: expect `timeMs`, or none
};

struct Expected {
  PlaybackPhase phase;
  double timeMs;
  double speed = 1.0;
  bool didSeek = false;
};

struct Step {
  double atMs;
  Do what;
  double arg = 0;
  std::optional<Expected> state = std::nullopt;  // commands, kAdvance
  std::optional<double> timeMs = std::nullopt;   // kTimeAt, kTime
  bool refused = false;                          // kSpeed, kControl
  PlaybackRequest control = {};
};

struct Scenario {
  const char* name;
  bool loop;
  std::vector<Step> steps;
};

std::string Describe(const PlaybackState& s) {
  const char* status = s.phase == kPlaying ? "playing" : s.phase == kPaused ? "paused" : "ended";
  const double ms = static_cast<double>(s.timeNs - kStart) / 1e6;
  return std::string{status} + " at " + std::to_string(ms) + " ms, speed " +
         std::to_string(s.speed) + (s.didSeek ? ", seek" : "");
}

PlaybackState StateOf(const Expected& e) { return {e.phase, Log(e.timeMs), e.speed, e.didSeek}; }

class Playback : public ::testing::TestWithParam<Scenario> {};

TEST_P(Playback, FollowsTheRule) {
  const Scenario& s = GetParam();
  ReplayClock clock{kData, Wall(0), s.loop};
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.atMs) + " ms");
    const TimePoint now = Wall(step.atMs);
    std::optional<PlaybackState> got;
    bool refused = false;
    const auto take = [&](const PlaybackAnswer& result) {
      if (!result) {
        refused = true;
        EXPECT_FALSE(result.error().reason.empty());
      } else {
        got = *result;
      }
    };
    switch (step.what) {
      case Do::kPlay:
        got = clock.Play(now);
        break;
      case Do::kPause:
        got = clock.Pause(now);
        break;
      case Do::kSeek:
        got = clock.Seek(Log(step.arg), now);
        break;
      case Do::kSpeed:
        take(clock.SetSpeed(step.arg, now));
        break;
      case Do::kLoop:
        got = clock.SetLoop(step.arg != 0, now);
        break;
      case Do::kControl:
        take(clock.Control(step.control, now));
        break;
      case Do::kAdvance:
        got = clock.Advance(now);
        break;
      case Do::kTimeAt:
        EXPECT_EQ(clock.TimeAt(now), Log(*step.timeMs));
        continue;
      case Do::kTime: {
        const std::optional<std::uint64_t> time = clock.TakeTimeMessage(now);
        if (step.timeMs) {
          EXPECT_EQ(time, std::optional{Log(*step.timeMs)});
        } else {
          EXPECT_EQ(time, std::nullopt) << "a time message at " << (*time - kStart) / kMs << " ms";
        }
        continue;
      }
    }
    EXPECT_EQ(refused, step.refused);
    if (step.state) {
      ASSERT_TRUE(got.has_value()) << "expected " << Describe(StateOf(*step.state));
      EXPECT_EQ(*got, StateOf(*step.state))
          << "got " << Describe(*got) << ", expected " << Describe(StateOf(*step.state));
    } else {
      EXPECT_FALSE(got.has_value()) << "got " << Describe(*got);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ReplayClock, Playback,
    ::testing::Values(
        Scenario{"PlaysFromTheStartAtOneTimesAndEnds",
                 false,
                 {
                     {0, Do::kTimeAt, 0, {}, 0},
                     {250, Do::kTimeAt, 0, {}, 250},
                     {999.999999, Do::kTimeAt, 0, {}, 999.999999},
                     {999.999999, Do::kAdvance},
                     // The messages at the very end are due before it ends.
                     {1000, Do::kTimeAt, 0, {}, 1000},
                     {1000, Do::kAdvance, 0, Expected{kEnded, 1000}},
                     {1500, Do::kTimeAt, 0, {}, 1000},
                     {1500, Do::kAdvance},
                     {1500, Do::kPause, 0, Expected{kEnded, 1000}},
                     // Play after the end starts again from the start: a seek.
                     {1600, Do::kPlay, 0, Expected{kPlaying, 0, 1, true}},
                     {1700, Do::kTimeAt, 0, {}, 100},
                 }},
        Scenario{"PauseHoldsTheTimeAndPlayGoesOnFromIt",
                 false,
                 {
                     {100, Do::kPause, 0, Expected{kPaused, 100}},
                     {500, Do::kTimeAt, 0, {}, 100},
                     {500, Do::kAdvance},
                     {500, Do::kPause, 0, Expected{kPaused, 100}},
                     {500, Do::kPlay, 0, Expected{kPlaying, 100}},
                     {600, Do::kTimeAt, 0, {}, 200},
                     {600, Do::kPlay, 0, Expected{kPlaying, 200}},
                     {650, Do::kTimeAt, 0, {}, 250},
                 }},
        Scenario{"SpeedScalesFromTheMomentItChanges",
                 false,
                 {
                     {100, Do::kSpeed, 2, Expected{kPlaying, 100, 2}},
                     {200, Do::kTimeAt, 0, {}, 300},
                     {200, Do::kSpeed, 0.5, Expected{kPlaying, 300, 0.5}},
                     {400, Do::kTimeAt, 0, {}, 400},
                     {400, Do::kSpeed, 0.1, Expected{kPlaying, 400, 0.1}},
                     {500, Do::kTimeAt, 0, {}, 410},
                     {500, Do::kSpeed, 10, Expected{kPlaying, 410, 10}},
                     {558.9, Do::kTimeAt, 0, {}, 999},
                     {558.9, Do::kAdvance},
                     {559, Do::kAdvance, 0, Expected{kEnded, 1000, 10}},
                     // A speed set while ended is kept for the next play.
                     {600, Do::kSpeed, 3, Expected{kEnded, 1000, 3}},
                     {600, Do::kPlay, 0, Expected{kPlaying, 0, 3, true}},
                     {700, Do::kTimeAt, 0, {}, 300},
                 }},
        Scenario{"SpeedsOutsideTheRangeAreRefusedAndChangeNothing",
                 false,
                 {
                     {100, Do::kSpeed, 2, Expected{kPlaying, 100, 2}},
                     {200, Do::kSpeed, 0.09, {}, {}, true},
                     {200, Do::kSpeed, 10.01, {}, {}, true},
                     {200, Do::kSpeed, 0, {}, {}, true},
                     {200, Do::kSpeed, -1, {}, {}, true},
                     {200, Do::kSpeed, std::nan(""), {}, {}, true},
                     {200, Do::kSpeed, std::numeric_limits<double>::infinity(), {}, {}, true},
                     {300, Do::kTimeAt, 0, {}, 500},
                     {300, Do::kPause, 0, Expected{kPaused, 500, 2}},
                 }},
        Scenario{"SeeksForwardAndBackwardClampedToTheData",
                 false,
                 {
                     {100, Do::kSeek, 700, Expected{kPlaying, 700, 1, true}},
                     {200, Do::kTimeAt, 0, {}, 800},
                     {200, Do::kSeek, 50, Expected{kPlaying, 50, 1, true}},
                     {300, Do::kTimeAt, 0, {}, 150},
                     {300, Do::kPause, 0, Expected{kPaused, 150}},
                     // A step: a seek while paused stays paused.
                     {310, Do::kSeek, 900, Expected{kPaused, 900, 1, true}},
                     {400, Do::kTimeAt, 0, {}, 900},
                     {400, Do::kSeek, -5000, Expected{kPaused, 0, 1, true}},
                     {410, Do::kSeek, 5000, Expected{kPaused, 1000, 1, true}},
                     {420, Do::kAdvance},
                     // Playing from the end reaches it at once.
                     {430, Do::kPlay, 0, Expected{kEnded, 1000}},
                     // From the end, a seek pauses where it lands.
                     {440, Do::kSeek, 400, Expected{kPaused, 400, 1, true}},
                     {450, Do::kPlay, 0, Expected{kPlaying, 400}},
                     {550, Do::kTimeAt, 0, {}, 500},
                     // A seek past the end while playing ends at once.
                     {560, Do::kSeek, 1e6, Expected{kEnded, 1000, 1, true}},
                     {560, Do::kAdvance},
                 }},
        Scenario{"LoopWrapsToTheStartAsASeek",
                 true,
                 {
                     {999, Do::kAdvance},
                     {1000, Do::kTimeAt, 0, {}, 1000},
                     {1000, Do::kAdvance, 0, Expected{kPlaying, 0, 1, true}},
                     {1250, Do::kTimeAt, 0, {}, 250},
                     // Woken late: the time past the end carries on from the start.
                     {2600, Do::kTimeAt, 0, {}, 1000},
                     {2600, Do::kAdvance, 0, Expected{kPlaying, 600, 1, true}},
                     {2600, Do::kSpeed, 2, Expected{kPlaying, 600, 2}},
                     {3000, Do::kAdvance, 0, Expected{kPlaying, 400, 2, true}},
                     // Many lengths of the data late: still one wrap.
                     {6300, Do::kAdvance, 0, Expected{kPlaying, 0, 2, true}},
                     {6400, Do::kTimeAt, 0, {}, 200},
                     // An end reached before a command wraps first, and the command says so.
                     {7000, Do::kPause, 0, Expected{kPaused, 400, 2, true}},
                     {7100, Do::kLoop, 0, Expected{kPaused, 400, 2}},
                     {7100, Do::kPlay, 0, Expected{kPlaying, 400, 2}},
                     {7500, Do::kAdvance, 0, Expected{kEnded, 1000, 2}},
                 }},
        Scenario{"LoopTurnedOnWhilePlayingWrapsAtTheEnd",
                 false,
                 {
                     {500, Do::kLoop, 1, Expected{kPlaying, 500}},
                     {1100, Do::kAdvance, 0, Expected{kPlaying, 100, 1, true}},
                     {1200, Do::kLoop, 0, Expected{kPlaying, 200}},
                     {2000, Do::kAdvance, 0, Expected{kEnded, 1000}},
                 }},
        Scenario{"ControlAppliesSpeedThenSeekThenPlayOrPause",
                 false,
                 {
                     {100,
                      Do::kControl,
                      0,
                      Expected{kPaused, 500, 2, true},
                      {},
                      false,
                      PlaybackRequest{false, 2.0, Log(500)}},
                     {150, Do::kTimeAt, 0, {}, 500},
                     {200,
                      Do::kControl,
                      0,
                      Expected{kPlaying, 500, 2},
                      {},
                      false,
                      PlaybackRequest{true, {}, {}}},
                     {300, Do::kTimeAt, 0, {}, 700},
                     // A refused speed refuses the seek and the pause that came with it.
                     {300, Do::kControl, 0, {}, {}, true, PlaybackRequest{false, 20.0, Log(0)}},
                     {350, Do::kTimeAt, 0, {}, 800},
                     {500, Do::kAdvance, 0, Expected{kEnded, 1000, 2}},
                     // Play with a seek after the end plays from the seek, not the start.
                     {600,
                      Do::kControl,
                      0,
                      Expected{kPlaying, 200, 2, true},
                      {},
                      false,
                      PlaybackRequest{true, {}, Log(200)}},
                     {650, Do::kTimeAt, 0, {}, 300},
                     // Neither play nor pause: a seek keeps playing.
                     {650,
                      Do::kControl,
                      0,
                      Expected{kPlaying, 100, 0.5, true},
                      {},
                      false,
                      PlaybackRequest{{}, 0.5, Log(100)}},
                     {850, Do::kTimeAt, 0, {}, 200},
                 }},
        Scenario{"TimeMessagesAtMostSixtyASecondAndAtEverySeekPauseAndEnd",
                 false,
                 {
                     // One is owed at the start.
                     {0, Do::kTime, 0, {}, 0},
                     {0, Do::kTime},
                     {16.666666, Do::kTime},
                     {16.666667, Do::kTime, 0, {}, 16.666667},
                     {20, Do::kTime},
                     // A seek owes one at once, however recent the last.
                     {30, Do::kSeek, 500, Expected{kPlaying, 500, 1, true}},
                     {30, Do::kTime, 0, {}, 500},
                     {40, Do::kTime},
                     {46.666667, Do::kTime, 0, {}, 516.666667},
                     {50, Do::kPause, 0, Expected{kPaused, 520}},
                     {50, Do::kTime, 0, {}, 520},
                     // None while paused...
                     {100, Do::kTime},
                     {300, Do::kTime},
                     // ...but a step owes one.
                     {300, Do::kSeek, 600, Expected{kPaused, 600, 1, true}},
                     {300, Do::kTime, 0, {}, 600},
                     {301, Do::kTime},
                     // Playing again: the period since the last has long passed.
                     {400, Do::kPlay, 0, Expected{kPlaying, 600}},
                     {400, Do::kTime, 0, {}, 600},
                     {410, Do::kTime},
                     {800, Do::kTime, 0, {}, 1000},
                     {800, Do::kAdvance, 0, Expected{kEnded, 1000}},
                     // The end owes one, then none follow.
                     {800, Do::kTime, 0, {}, 1000},
                     {900, Do::kTime},
                     {5000, Do::kTime},
                 }}),
    testkit::CaseName{});

// DueAt is the exact inverse of TimeAt: the first wall nanosecond at which the replay time
// reaches a log time, at speeds whose divisions do not come out even.
TEST(ReplayClock, DueAtIsTheFirstNanosecondThatReachesALogTime) {
  for (const double speed : {0.1, 0.3, 1.0 / 3.0, 0.7, 1.0, 1.5, 3.0, 6.1, 7.0, 9.99, 10.0}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    ReplayClock clock{kData, Wall(0)};
    ASSERT_TRUE(static_cast<bool>(clock.SetSpeed(speed, Wall(3.3))));
    const std::uint64_t from = clock.TimeAt(Wall(3.3));
    // Every nanosecond of the first 200 us (where a rounding slip shows at some speeds),
    // then ever larger steps.
    std::vector<std::uint64_t> steps;
    for (std::uint64_t step = 1; step <= 200'000; ++step) steps.push_back(step);
    for (std::uint64_t step = 200'001; step < 400 * kMs; step = step * 3 + 7) steps.push_back(step);
    std::optional<std::uint64_t> firstWrong;
    for (const std::uint64_t step : steps) {
      const std::uint64_t target = from + step;
      const std::optional<TimePoint> due = clock.DueAt(target);
      ASSERT_TRUE(due.has_value());
      const bool first =
          clock.TimeAt(*due) >= target && clock.TimeAt(*due - nanoseconds{1}) < target;
      if (!first && !firstWrong) firstWrong = step;
    }
    EXPECT_EQ(firstWrong, std::nullopt) << "wrong at +" << *firstWrong << " ns";
    // Beyond the end: when the end is reached. Already reached: the moment counting began.
    EXPECT_EQ(clock.DueAt(kData.end + 5 * kMs), clock.DueAt(kData.end));
    EXPECT_EQ(clock.DueAt(from), std::optional{Wall(3.3)});
    EXPECT_EQ(clock.DueAt(kStart), std::optional{Wall(3.3)});
  }
}

TEST(ReplayClock, ReplayTimeIsRoundedDownToTheNanosecond) {
  ReplayClock clock{kData, Wall(0)};
  ASSERT_TRUE(static_cast<bool>(clock.SetSpeed(0.7, Wall(0))));
  EXPECT_EQ(clock.TimeAt(Wall(0) + nanoseconds{1}), kStart);
  EXPECT_EQ(clock.TimeAt(Wall(0) + nanoseconds{2}), kStart + 1);
  EXPECT_EQ(clock.TimeAt(Wall(0) + nanoseconds{3}), kStart + 2);
  EXPECT_EQ(clock.DueAt(kStart + 1), std::optional{Wall(0) + nanoseconds{2}});
}

TEST(ReplayClock, NothingIsDueWhilePausedOrEnded) {
  ReplayClock clock{kData, Wall(0)};
  clock.Pause(Wall(10));
  EXPECT_EQ(clock.DueAt(Log(500)), std::nullopt);
  clock.Play(Wall(20));
  EXPECT_EQ(clock.DueAt(Log(500)), std::optional{Wall(510)});
  ASSERT_TRUE(clock.Advance(Wall(1010)).has_value());
  EXPECT_EQ(clock.DueAt(Log(500)), std::nullopt);
}

TEST(ReplayClock, NextWakeIsTheEarliestOfMessageEndAndTimeMessage) {
  const nanoseconds period = ReplayClock::kTimeMessagePeriod;
  ReplayClock clock{kData, Wall(0)};
  // A time message is owed at the start: wake at once.
  EXPECT_EQ(clock.NextWake(Wall(0), std::nullopt), std::optional{Wall(0)});
  ASSERT_TRUE(clock.TakeTimeMessage(Wall(0)).has_value());
  EXPECT_EQ(clock.NextWake(Wall(0), std::nullopt), std::optional{Wall(0) + period});
  EXPECT_EQ(clock.NextWake(Wall(0), Log(5)), std::optional{Wall(5)});
  EXPECT_EQ(clock.NextWake(Wall(0), Log(100)), std::optional{Wall(0) + period});
  // A message already due: wake now, never in the past.
  EXPECT_EQ(clock.NextWake(Wall(3), Log(1)), std::optional{Wall(3)});
  ASSERT_TRUE(static_cast<bool>(clock.SetSpeed(2, Wall(4))));
  EXPECT_EQ(clock.NextWake(Wall(4), Log(10)), std::optional{Wall(7)});
  // Near the end, the end comes first.
  clock.Seek(Log(995), Wall(10));
  EXPECT_EQ(clock.NextWake(Wall(10), std::nullopt), std::optional{Wall(10)});
  ASSERT_TRUE(clock.TakeTimeMessage(Wall(10)).has_value());
  EXPECT_EQ(clock.NextWake(Wall(10), std::nullopt), std::optional{Wall(12.5)});
  // Paused with nothing owed, or ended: only a command changes anything.
  clock.Pause(Wall(11));
  ASSERT_TRUE(clock.TakeTimeMessage(Wall(11)).has_value());
  EXPECT_EQ(clock.NextWake(Wall(11), Log(999)), std::nullopt);
  clock.Play(Wall(20));
  ASSERT_TRUE(clock.Advance(Wall(30)).has_value());
  EXPECT_EQ(clock.NextWake(Wall(30), std::nullopt), std::optional{Wall(30)});
  ASSERT_TRUE(clock.TakeTimeMessage(Wall(30)).has_value());
  EXPECT_EQ(clock.NextWake(Wall(30), std::nullopt), std::nullopt);
}

TEST(ReplayClock, ARecordingOfOneInstantEndsAtOnceEvenWhenLooping) {
  for (const bool loop : {false, true}) {
    ReplayClock clock{{kStart, kStart}, Wall(0), loop};
    EXPECT_EQ(clock.Advance(Wall(0)), (std::optional{PlaybackState{kEnded, kStart, 1.0, false}}));
    EXPECT_EQ(clock.Play(Wall(1)), (PlaybackState{kEnded, kStart, 1.0, true}));
  }
}

TEST(ReplayClock, RefusalsSayWhatWasRefused) {
  ReplayClock clock{kData, Wall(0)};
  const auto result = clock.SetSpeed(12.5, Wall(1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "speed 12.5 is outside 0.1 to 10");
  EXPECT_TRUE(ReplayClock::CheckSpeed(0.1));
  EXPECT_TRUE(ReplayClock::CheckSpeed(10));
  // The float32 a Foxglove client sends for 0.1 is a little above it.
  EXPECT_TRUE(ReplayClock::CheckSpeed(static_cast<double>(0.1F)));
}

}  // namespace
}  // namespace ostrel::detail::replay
