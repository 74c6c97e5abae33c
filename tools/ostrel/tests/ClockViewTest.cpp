// How the tool reads the clock's table, shows it, and reads a step's periods.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockView.h"

namespace ostrel::cli {
namespace {

// Builds one table entry the way a client would hold it, so the tests can hand ReadClock a table
// without a server.
client::EntryValue Entry(std::string path, std::shared_ptr<Value> value) {
  // Read the type before the value is moved into the result: the moved-from pointer is null.
  const OSTREL_Type type = value->type();
  return {std::move(path), type, std::move(value), std::nullopt, false};
}

std::vector<client::EntryValue> Table(const std::string& state, double time, double speed,
                                      bool fast) {
  // clock/playing is derived from the state, so "paused" and "ended" both give false. clock/step
  // is in the table but shows in neither output.
  return {Entry("clock/fast", Value::MakeBoolean(fast)),
          Entry("clock/period", Value::MakeDouble(0.02)),
          Entry("clock/playing", Value::MakeBoolean(state == "playing")),
          Entry("clock/speed", Value::MakeDouble(speed)),
          Entry("clock/state", Value::MakeString(state)),
          Entry("clock/step", Value::MakeDouble(0)),
          Entry("clock/time", Value::MakeDouble(time))};
}

TEST(ClockView, TheClocksStateShowsAsOneLineOrOneJsonObject) {
  const struct {
    std::vector<client::EntryValue> table;
    // The line rounds the time to three decimals (12.3456 shows as 12.346), and when fast is set
    // its words replace the speed.
    std::string line;
    // The JSON keeps what the line drops: the unrounded time, and the speed even when fast is
    // true.
    std::string json;
  } cases[] = {
      {Table("paused", 0, 1, false), "paused at 0.000 s (1x, period 0.02 s)",
       R"({"state":"paused","time":0,"playing":false,"speed":1,"fast":false,"period":0.02})"},
      {Table("playing", 12.3456, 0.5, false), "playing at 12.346 s (0.5x, period 0.02 s)",
       R"({"state":"playing","time":12.3456,"playing":true,"speed":0.5,"fast":false,"period":0.02})"},
      {Table("playing", 3, 1, true), "playing at 3.000 s (as fast as it goes, period 0.02 s)",
       R"({"state":"playing","time":3,"playing":true,"speed":1,"fast":true,"period":0.02})"},
      {Table("ended", 150, 1, true), "ended at 150.000 s (as fast as it goes, period 0.02 s)",
       R"({"state":"ended","time":150,"playing":false,"speed":1,"fast":true,"period":0.02})"},
  };
  for (const auto& c : cases) {
    const auto view = ReadClock(c.table);
    // An assertion that ends the test, because the lines below dereference the view.
    ASSERT_TRUE(view) << c.line;
    EXPECT_EQ(DescribeClock(*view), c.line);
    EXPECT_EQ(ClockJson(*view), c.json);
  }
  // A table without the clock's state is no clock's: a client wrote clock/x, say.
  EXPECT_FALSE(ReadClock({Entry("clock/x", Value::MakeDouble(1))}));
  // An empty table is refused the same way.
  EXPECT_FALSE(ReadClock({}));
}

TEST(ClockView, AStepTakesAWholeNumberOfPeriodsFromOneToAMillion) {
  const struct {
    const char* text;
    // nullopt means the text is refused. Empty text counts as one period, a leading plus is taken,
    // and a number too large for 32 bits is refused, not wrapped.
    std::optional<std::uint32_t> steps;
  } cases[] = {{"", 1},
               {"1", 1},
               {"3", 3},
               {"+2", 2},
               {"1000000", 1000000},
               {"0", std::nullopt},
               {"-1", std::nullopt},
               {"1.5", std::nullopt},
               {"nan", std::nullopt},
               {"abc", std::nullopt},
               {"1000001", std::nullopt},
               {" 1", std::nullopt},
               {"1e3", std::nullopt},
               {"99999999999999999999999", std::nullopt}};
  // The quotes make the empty text and the leading space visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(ParseSteps(c.text), c.steps) << '"' << c.text << '"';
}

}  // namespace
}  // namespace ostrel::cli
