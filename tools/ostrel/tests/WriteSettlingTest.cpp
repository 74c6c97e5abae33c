// How `ostrel set` judges what became of a write, driven through injected times: no clock,
// no server.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PathLookup.h"
#include "WriteSettling.h"

namespace ostrel::cli {
namespace {

using namespace std::chrono_literals;
using Clock = WriteSettling::Clock;

// Checks the watch kept on an entry after a write, and the comparison and path lookup tested
// beside it. A WriteSettling starts from the written value, the earlier value and the time of
// acknowledgement; Seen feeds it updates, Until and Ended tell when to stop watching, and Judge
// weighs the value finally held against what was seen. The tests share this timing, a quiet time
// of 300ms within a limit of 1000ms, and give times as offsets from kAcked.
constexpr WriteSettling::Timing kTiming{300ms, 1000ms};
const Clock::time_point kAcked{};

TEST(WriteSettling, WaitsForAQuietTimeAfterTheLastUpdateButNotBeyondTheLimit) {
  WriteSettling settling{Value::MakeDouble(1.0), Value::MakeDouble(0.0), kAcked, kTiming};
  EXPECT_EQ(settling.Until(), kAcked + 300ms);
  // The end is inclusive: at 299ms the watch still runs, at exactly 300ms it is over.
  EXPECT_FALSE(settling.Ended(kAcked + 299ms));
  EXPECT_TRUE(settling.Ended(kAcked + 300ms));
  // An update restarts the quiet time, so 100ms + 300ms moves the end to 400ms.
  settling.Seen(Value::MakeDouble(1.0), kAcked + 100ms);
  EXPECT_EQ(settling.Until(), kAcked + 400ms);
  // An entry that keeps changing ends the watch at the limit.
  for (auto at = 200ms; at <= 1000ms; at += 100ms)
    settling.Seen(Value::MakeDouble(2.0), kAcked + at);
  // The last update alone would move the end to 1300ms, but the limit caps it.
  EXPECT_EQ(settling.Until(), kAcked + 1000ms);
}

TEST(WriteSettling, TimingFollowsTheUpdateRateWithinItsBounds) {
  // The rows fit a quiet time of three update periods, at least 250ms, and a limit of ten, at
  // least 1s, both capped by the timeout. A rate of 0.5 gives 1500ms and 5s, and a timeout of 2s
  // cuts the limit to 2s. A rate of zero or NaN gives the same result as 0.1.
  const struct {
    double updateRate;
    Clock::duration timeout;
    Clock::duration quiet, limit;
  } cases[] = {
      {0.1, 5s, 300ms, 1s},  {0.05, 5s, 250ms, 1s}, {0.5, 10s, 1500ms, 5s},
      {0.5, 2s, 1500ms, 2s}, {0.5, 1s, 1s, 1s},     {std::nan(""), 5s, 300ms, 1s},
      {0.0, 5s, 300ms, 1s},
  };
  for (const auto& c : cases) {
    const auto timing = WriteSettling::TimingFor(c.updateRate, c.timeout);
    // Rates are fractional seconds in a double, so rounding to milliseconds keeps tiny conversion
    // errors from failing the comparison.
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(timing.quiet), c.quiet) << c.updateRate;
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(timing.limit), c.limit) << c.updateRate;
  }
}

struct Observation {
  std::shared_ptr<Value> value;
  std::chrono::milliseconds after;
};

// Values from `first` by `step` every `every` until `until`, as a turning wheel's count.
std::vector<Observation> Moving(double first, double step, std::chrono::milliseconds every,
                                std::chrono::milliseconds until) {
  // The first value comes one period after the acknowledgement, not at once. Moving(1040, 40,
  // 50ms, 1000ms) yields 20 values, from 1040 at 50ms to 1800 at 1000ms; the case using it holds
  // 1840, the next step.
  std::vector<Observation> seen;
  double value = first;
  for (auto at = every; at <= until; at += every, value += step) {
    seen.push_back({Value::MakeDouble(value), at});
  }
  return seen;
}

TEST(WriteSettling, JudgesByWhatTheTableHoldsAndHowTheEntryMoved) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto d = [](double x) { return Value::MakeDouble(x); };
  auto b = [](bool x) { return Value::MakeBoolean(x); };
  std::vector<Observation> toggling;
  // Odd steps give false and even ones true, so the entry flips every 100ms up to the limit.
  for (int i = 1; i <= 10; ++i) toggling.push_back({b(i % 2 == 0), i * 100ms});
  const struct {
    const char* what;
    // A null `before` means the entry did not exist before the write.
    std::shared_ptr<Value> written, before;
    std::vector<Observation> seen;
    // What the table holds at judgement, which may be newer than the last value seen. For moving
    // numbers the outcome depends on which count they continue: 1040 onwards follows the written
    // 1000, so it is taken, while 540 onwards follows the earlier 500, so it is kept.
    std::shared_ptr<Value> held;
    WriteOutcome expected;
  } cases[] = {
      {"held as written, nothing seen", d(5), d(0), {}, d(5), WriteOutcome::kTaken},
      {"a count beyond 32 bits put back",
       d(4294967296.0),
       d(0),
       {{d(0), 10ms}},
       d(0),
       WriteOutcome::kKept},
      {"the written value seen, then put back",
       d(1e12),
       d(3),
       {{d(1e12), 5ms}, {d(3), 6ms}},
       d(3),
       WriteOutcome::kKept},
      {"truncated toward zero", d(12.75), d(0), {{d(12), 10ms}}, d(12), WriteOutcome::kTakenAs},
      {"NaN put back", d(nan), d(0), {{d(0), 10ms}}, d(0), WriteOutcome::kKept},
      {"NaN kept", d(nan), d(0), {}, d(nan), WriteOutcome::kTaken},
      {"a turning wheel counts on from the count written", d(1000), d(5000),
       Moving(1040, 40, 50ms, 1000ms), d(1840), WriteOutcome::kTaken},
      {"a turning wheel counts on from its own count", d(1e12), d(500),
       Moving(540, 40, 50ms, 1000ms), d(1340), WriteOutcome::kKept},
      {"a driven output overwritten by the robot", d(0.5), d(0.6),
       Moving(0.61, 0.002, 50ms, 1000ms), d(0.65), WriteOutcome::kKept},
      {"a boolean put back", b(true), b(false), {{b(false), 10ms}}, b(false), WriteOutcome::kKept},
      {"a boolean that keeps changing", b(true), b(false), toggling, b(false),
       WriteOutcome::kTaken},
      {"a new entry holds its value", d(3), nullptr, {}, d(3), WriteOutcome::kTaken},
      {"a new entry given another value", d(3), nullptr, {{d(2), 10ms}}, d(2), WriteOutcome::kKept},
      {"a string put back",
       Value::MakeString("a"),
       Value::MakeString("b"),
       {{Value::MakeString("b"), 10ms}},
       Value::MakeString("b"),
       WriteOutcome::kKept},
  };
  for (const auto& c : cases) {
    // Each case needs its own object, because Seen builds up state that Judge reads.
    WriteSettling settling{c.written, c.before, kAcked, kTiming};
    for (const auto& o : c.seen) settling.Seen(o.value, kAcked + o.after);
    EXPECT_EQ(settling.Judge(*c.held), c.expected) << c.what;
  }
}

TEST(SameValue, ComparesAsTheTableDoesWithEveryNaNTheSame) {
  EXPECT_TRUE(SameValue(*Value::MakeDouble(std::nan("")), *Value::MakeDouble(-std::nan(""))));
  // Unlike ==, SameValue tells the two zeros apart and treats NaNs as equal whatever their sign.
  EXPECT_FALSE(SameValue(*Value::MakeDouble(0.0), *Value::MakeDouble(-0.0)));
  EXPECT_FALSE(SameValue(*Value::MakeDouble(1.0), *Value::MakeBoolean(true)));
  EXPECT_TRUE(SameValue(*Value::MakeString("x"), *Value::MakeString("x")));
}

TEST(PathLookup, TellsAnEntryFromATableAndNamesWhatIsUnderIt) {
  auto entry = [](const char* path) {
    return client::EntryValue{path, OSTREL_DOUBLE, Value::MakeDouble(0.0), false};
  };
  const std::vector<client::EntryValue> snapshot{
      entry("sim/DIO/DIO0/value"), entry("sim/DIO/DIO1/value"), entry("sim/DIO/note")};
  const struct {
    const char* path;
    const char* entry;  // null: the path names no entry
    // Names one level down, in order, with a trailing slash where more lies below. "sim/DI" finds
    // nothing because whole path segments must match, extra slashes are ignored, and the empty
    // path lists the root.
    std::vector<std::string> children;
  } cases[] = {
      {"sim/DIO", nullptr, {"DIO0/", "DIO1/", "note"}},
      {"/sim//DIO/", nullptr, {"DIO0/", "DIO1/", "note"}},
      {"sim/DIO/note", "sim/DIO/note", {}},
      {"sim/DI", nullptr, {}},
      {"", nullptr, {"sim/"}},
  };
  for (const auto& c : cases) {
    const PathLookup lookup = LookUp(snapshot, c.path);
    // A missing entry becomes "(none)" on both sides, so null is never dereferenced or compared as
    // text.
    EXPECT_EQ(lookup.entry ? lookup.entry->path : "(none)", c.entry ? c.entry : "(none)") << c.path;
    EXPECT_EQ(lookup.children, c.children) << c.path;
  }
}

}  // namespace
}  // namespace ostrel::cli
