// The coalescing rule, step by step on a clock the test owns: no thread, no sleep.
#include "persistence/SaveScheduler.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel::detail::persistence {
namespace {

using testkit::PrintTo;

using std::chrono::milliseconds;
using Clock = SaveScheduler::Clock;

// Runs SaveScheduler through tables of steps, with every time given as a plain millisecond number,
// so a result depends on the table alone. Each scenario gets a new scheduler and plays its steps
// in order: changes and snapshots alter the scheduler, and expectations read back when the save is
// due and whether that moment has come. The tables pin one rule: a save is due kQuiet after the
// latest change, but no later than kLongest after the first change of the burst, and a snapshot
// ends the burst.
constexpr milliseconds kQuiet{1000};
constexpr milliseconds kLongest{5000};

enum class Do {
  kChange,    // a change made at `at`
  kSnapshot,  // a save takes its snapshot
  kExpect,    // the save is due at `due` (none: nothing waits), and Due(at) is `dueNow`
};

struct Step {
  int at;  // ms on the test's clock
  Do what;
  // Left out, this asserts that no save is waiting: {1000, Do::kExpect} expects an empty DueAt()
  // and Due() false. The change and snapshot steps ignore it.
  std::optional<int> due = std::nullopt;
  bool dueNow = false;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

class Coalescing : public ::testing::TestWithParam<Scenario> {};

TEST_P(Coalescing, FollowsTheRule) {
  SaveScheduler scheduler{kQuiet, kLongest};
  // Step times are offsets from this point, so a step at 0 is one hour past the clock's epoch, not
  // the epoch itself.
  const Clock::time_point origin{std::chrono::hours{1}};
  const auto t = [&](int ms) { return origin + milliseconds{ms}; };
  // Turns a due time back into the table's numbers, so origin + 1700 ms becomes 1700. An empty due
  // time stays empty and can be compared with `due` directly.
  const auto ms = [&](std::optional<Clock::time_point> tp) -> std::optional<int> {
    if (!tp) return std::nullopt;
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(*tp - origin).count());
  };
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // One test body plays the whole table, so without this a failure would not tell which step it
    // belongs to.
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ms");
    switch (step.what) {
      case Do::kChange:
        scheduler.OnChange(t(step.at));
        break;
      case Do::kSnapshot:
        // The scheduler is not told the time of a snapshot; `at` only helps the reader here and in
        // the trace.
        scheduler.OnSnapshot();
        break;
      case Do::kExpect:
        EXPECT_EQ(ms(scheduler.DueAt()), step.due);
        EXPECT_EQ(scheduler.Due(t(step.at)), step.dueNow);
        break;
    }
  }
}

// Changes every `every` ms from `from` to `to`, both included.
std::vector<Step> Changes(int from, int to, int every) {
  std::vector<Step> steps;
  // Changes(0, 4900, 100) gives 50 steps, the last at 4900. `every` must be positive, or the loop
  // would not end.
  for (int at = from; at <= to; at += every) steps.push_back({at, Do::kChange});
  return steps;
}
// Keeps the parts in the order given and does not sort by time, so a table can note a change after
// one with a later time.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// In the long burst the last change, at 4900, would put the save at 5900, but the first, at 0,
// caps it at 5000. After the snapshot the cap counts from 5100: changes up to 10000 would allow
// 11000, so 10100 wins. A change at 300 noted after one at 800 leaves the due time at 800 + 1000 =
// 1800.
INSTANTIATE_TEST_SUITE_P(
    Rule, Coalescing,
    ::testing::Values(
        Scenario{"NothingChangedNothingIsDue", {{0, Do::kExpect}, {99999, Do::kExpect}}},
        Scenario{
            "OneChangeIsSavedAQuietSecondLater",
            {{0, Do::kChange}, {999, Do::kExpect, 1000, false}, {1000, Do::kExpect, 1000, true}}},
        Scenario{"EachChangeInTheQuietTimePushesTheSaveBack",
                 {{0, Do::kChange},
                  {700, Do::kChange},
                  {1000, Do::kExpect, 1700, false},
                  {1500, Do::kChange},
                  {2499, Do::kExpect, 2500, false},
                  {2500, Do::kExpect, 2500, true}}},
        Scenario{"ABurstThatGoesOnIsSavedFiveSecondsAfterItsFirstChange",
                 Join({Changes(0, 4900, 100),
                       {{4999, Do::kExpect, 5000, false}, {5000, Do::kExpect, 5000, true}}})},
        Scenario{"TheLongestWaitCountsFromTheFirstChangeNotTheLast",
                 {{200, Do::kChange}, {4500, Do::kChange}, {4600, Do::kExpect, 5200, false}}},
        Scenario{
            "ASnapshotEndsTheBurst",
            {{0, Do::kChange}, {1000, Do::kSnapshot}, {1000, Do::kExpect}, {60000, Do::kExpect}}},
        Scenario{"AChangeAfterTheSnapshotStartsANewBurst",
                 Join({Changes(0, 4900, 100),
                       {{5000, Do::kSnapshot},
                        {5100, Do::kChange},
                        {5100, Do::kExpect, 6100, false},
                        {5900, Do::kChange},
                        {6800, Do::kExpect, 6900, false}},
                       Changes(6000, 10000, 100),
                       {{10000, Do::kExpect, 10100, false}, {10100, Do::kExpect, 10100, true}}})},
        Scenario{"AFailedSaveWaitsForTheNextChange",
                 {{0, Do::kChange},
                  {1000, Do::kSnapshot},  // the save that follows fails: nothing is re-armed
                  {30000, Do::kExpect},
                  {30000, Do::kChange},
                  {30000, Do::kExpect, 31000, false}}},
        Scenario{"AChangeNotedLateCountsFromWhenItWasMade",
                 {{0, Do::kChange},
                  {800, Do::kChange},
                  {300, Do::kChange},  // noted after the one at 800
                  {900, Do::kExpect, 1800, false}}},
        Scenario{"AChangeDatedBeforeTheFirstMovesTheLongestWaitForward",
                 Join({Changes(100, 4000, 100),
                       {{50, Do::kChange}, {4000, Do::kExpect, 5000, false}}})}),
    testkit::CaseName{});

}  // namespace
}  // namespace ostrel::detail::persistence
