// What a session passes on of a replay's ticks and changes, whatever order they reach it in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/foxglove/PlaybackOrder.h"

namespace ostrel::detail::server::foxglove {
namespace {

// One event as it reaches the session: its own request answered, or a tick or a change
// from the replay's queue; `change` is the count it carries.
struct Event {
  enum Kind { kAnswer, kTime, kChange } kind;
  std::uint64_t change;
};

struct Case {
  const char* name;
  std::vector<Event> events;
  // Whether each tick and change is passed on (answers always are).
  std::vector<bool> passed;
};

TEST(FoxglovePlaybackOrder, TellsEachChangeOnceAndNothingFromBeforeTheLastOneTold) {
  const Case cases[] = {
      {"in order, everything passes",
       {{Event::kTime, 0}, {Event::kChange, 1}, {Event::kTime, 1}, {Event::kChange, 2}},
       {true, true, true, true}},
      // A tick taken just before the client's seek, queued behind the answer to it.
      {"a tick from before an answered seek is dropped",
       {{Event::kTime, 3}, {Event::kAnswer, 4}, {Event::kTime, 3}, {Event::kTime, 4}},
       {true, false, true}},
      {"the broadcast of the change just answered is not told again",
       {{Event::kAnswer, 5}, {Event::kChange, 5}, {Event::kChange, 6}},
       {false, true}},
      {"a change another client made meanwhile is still told",
       {{Event::kChange, 7}, {Event::kAnswer, 8}, {Event::kChange, 9}, {Event::kTime, 9}},
       {true, true, true}},
      {"a stale change queued behind a later one is dropped",
       {{Event::kChange, 11}, {Event::kChange, 10}, {Event::kTime, 10}, {Event::kTime, 11}},
       {true, false, false, true}},
      {"a refused request changes nothing",
       {{Event::kChange, 2}, {Event::kAnswer, 0}, {Event::kTime, 2}},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackOrder order;
    std::vector<bool> passed;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::kAnswer:
          order.Answered(e.change);
          break;
        case Event::kTime:
          passed.push_back(order.AdmitTime(e.change));
          break;
        case Event::kChange:
          passed.push_back(order.AdmitChange(e.change));
          break;
      }
    }
    EXPECT_EQ(passed, c.passed);
  }
}

}  // namespace
}  // namespace ostrel::detail::server::foxglove
