// What a session passes on of playback, whatever order the ticks and changes reach it in,
// and to whom playbackState goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/foxglove/PlaybackRelay.h"

namespace ostrel::detail::server::foxglove {
namespace {

// One event as it reaches the session: it joined, its own request was answered, or a tick
// or a change came from the link's queue; `sequence` is the number it was told under.
struct Event {
  enum Kind { kJoin, kAnswer, kTime, kChange } kind;
  std::uint64_t sequence;
};

struct Case {
  const char* name;
  std::vector<Event> events;
  // Whether each tick and change is passed on (joins and answers always are).
  std::vector<bool> passed;
};

std::vector<bool> Relay(const std::vector<Event>& events) {
  PlaybackRelay relay;
  std::vector<bool> passed;
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kJoin:
        relay.Joined(e.sequence);
        break;
      case Event::kAnswer:
        relay.Answered(e.sequence);
        break;
      case Event::kTime:
        passed.push_back(relay.AdmitTime(e.sequence));
        break;
      case Event::kChange:
        passed.push_back(relay.AdmitState(e.sequence));
        break;
    }
  }
  return passed;
}

TEST(FoxglovePlaybackRelay, PassesOnEachTellOnceAndNothingFromBeforeTheLastOneKnown) {
  // Every client here has answered a request first, so that states reach it.
  const Case cases[] = {
      {"in order, everything passes",
       {{Event::kAnswer, 0}, {Event::kTime, 1}, {Event::kChange, 2}, {Event::kTime, 3}},
       {true, true, true}},
      // A tick taken just before the client's seek, queued behind the answer to it.
      {"a tick from before an answered seek is dropped",
       {{Event::kTime, 3}, {Event::kAnswer, 5}, {Event::kTime, 4}, {Event::kTime, 6}},
       {true, false, true}},
      {"the broadcast of the change just answered is not told again",
       {{Event::kAnswer, 5}, {Event::kChange, 5}, {Event::kChange, 6}},
       {false, true}},
      {"a change another client made meanwhile is still told",
       {{Event::kAnswer, 0},
        {Event::kChange, 7},
        {Event::kAnswer, 8},
        {Event::kChange, 9},
        {Event::kTime, 10}},
       {true, true, true}},
      {"a refused request changes nothing",
       {{Event::kAnswer, 0}, {Event::kChange, 2}, {Event::kAnswer, 0}, {Event::kTime, 3}},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Relay(c.events), c.passed);
  }
}

// Without the join's number, the tick told just before the join (older than the time the
// client was sent first) reached it afterwards: its time went back without a seek.
TEST(FoxglovePlaybackRelay, AClientThatJoinsHearsNothingToldBeforeItJoined) {
  EXPECT_EQ(Relay({{Event::kJoin, 40}, {Event::kTime, 39}, {Event::kTime, 40}, {Event::kTime, 41}}),
            (std::vector<bool>{false, false, true}));
  // Joined before anything was told: everything passes.
  EXPECT_EQ(Relay({{Event::kJoin, 0}, {Event::kTime, 1}, {Event::kTime, 2}}),
            (std::vector<bool>{true, true}));
}

// Without the gate, a client that never asked for playback control got playbackState
// messages, which the npm FoxgloveClient 0.8.0 fails on.
TEST(FoxglovePlaybackRelay, StatesGoOnlyToAClientThatSentAPlaybackControlRequest) {
  EXPECT_EQ(Relay({{Event::kJoin, 0},
                   {Event::kChange, 1},
                   {Event::kTime, 2},
                   {Event::kChange, 3},
                   {Event::kAnswer, 4},
                   {Event::kChange, 5},
                   {Event::kTime, 6}}),
            (std::vector<bool>{false, true, false, true, true}));
  // A refused request shows the client speaks playback control all the same.
  EXPECT_EQ(Relay({{Event::kAnswer, 0}, {Event::kChange, 1}}), (std::vector<bool>{true}));
}

}  // namespace
}  // namespace ostrel::detail::server::foxglove
