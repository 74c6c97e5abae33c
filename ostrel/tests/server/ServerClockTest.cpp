// A simulated clock served through an instance, seen by a real client over 127.0.0.1: the
// clock/ table beside the tree with its writable controls, clients' writes turned into the
// clock's commands, the refusals (read only, a speed or step out of range, play after the
// end), a step's entry back to 0 once the clock says it is done, and a report that lost a
// race never replacing a newer one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../ScriptedClock.h"
#include "Refusals.h"
#include "ServerFixture.h"
#include "ostrel/SimulationClock.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class ServerClock : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    ServeSimulationClock(instance(), m_clock);
  }
  void TearDown() override {
    ServeSimulationClock(instance(), nullptr);
    ServerFixture::TearDown();
  }

  /// The value the table holds at `path`.
  std::shared_ptr<Value> Held(std::string_view path) const {
    return GetEntryValue(FindEntry(instance(), path));
  }
  /// Waits until the table holds `expected` at `path` (the clock's table is published on the
  /// notifier's thread after a client's write).
  bool Holds(std::string_view path, double expected) const {
    return testkit::WaitUntil(
        10s,
        [&] {
          const auto value = Held(path);
          return value && value->IsDouble() && value->GetDouble() == expected;
        },
        1ms);
  }
  bool Holds(std::string_view path, const std::string& expected) const {
    return testkit::WaitUntil(
        10s,
        [&] {
          const auto value = Held(path);
          return value && value->IsString() && value->GetString() == expected;
        },
        1ms);
  }

  std::shared_ptr<ScriptedClock> m_clock = std::make_shared<ScriptedClock>(
      ClockStatus{ClockPhase::kPaused, false, 2.0, 1'500'000'000, 3});
};

TEST_F(ServerClock, TheClockTableShowsTheClockAndOffersItsControlsToClients) {
  auto client = Connect();
  const json::object snapshot = Subscribe(*client, "clock", 1);
  struct Expected {
    const char* path;
    json::value value;
    bool writable;
  };
  const Expected expected[] = {
      {"clock/time", 1.5, false},       {"clock/playing", false, true},
      {"clock/speed", 2.0, true},       {"clock/step", 0.0, true},
      {"clock/period", 0.02, false},    {"clock/fast", false, false},
      {"clock/state", "paused", false}, {"clock/start_wall_time", 1'700'000'000.0, false},
  };
  ASSERT_EQ(snapshot.at("entries").as_array().size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path);
    const json::object* entry = FindEntryIn(snapshot, e.path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->at("value"), e.value);
    EXPECT_EQ(entry->at("writable"), e.writable);
  }
}

TEST_F(ServerClock, ClientsWritesBecomeTheClocksCommandsAndTheTableFollowsTheClock) {
  auto client = Connect();
  struct Command {
    const char* request;
    const char* path;
    json::value shown;
  };
  const Command commands[] = {
      {R"({"op":"set","id":1,"path":"clock/playing","type":"boolean","value":true})", "clock/state",
       "playing"},
      {R"({"op":"set","id":2,"path":"clock/speed","type":"double","value":0.5})", "clock/speed",
       0.5},
      {R"({"op":"set","id":3,"path":"clock/playing","type":"boolean","value":false})",
       "clock/state", "paused"},
      {R"({"op":"set","id":4,"path":"clock/step","type":"double","value":3})", "clock/state",
       "stepping"},
  };
  std::int64_t id = 0;
  for (const Command& c : commands) {
    SCOPED_TRACE(c.request);
    const auto reply = client->Call(c.request, ++id);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->at("op"), "ack") << json::serialize(*reply);
    if (c.shown.is_string()) {
      EXPECT_TRUE(Holds(c.path, std::string{c.shown.as_string()}));
    } else {
      EXPECT_TRUE(Holds(c.path, c.shown.to_number<double>()));
    }
  }
  const auto requests = m_clock->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].play, std::optional<bool>{true});
  EXPECT_EQ(requests[1].speed, std::optional<double>{0.5});
  EXPECT_EQ(requests[2].play, std::optional<bool>{false});
  EXPECT_EQ(requests[3].steps, 3u);

  // While the step runs the entry keeps the periods asked for; once the clock says it is
  // done (paused at the step's end) it is 0, and a subscriber hears both the time and the 0.
  const json::object snapshot = Subscribe(*client, "clock", 10);
  EXPECT_EQ(FindEntryIn(snapshot, "clock/step")->at("value"), 3.0);
  m_clock->MoveTo(1'560'000'000);
  m_clock->Become({ClockPhase::kPaused, false, 0.5, 1'560'000'000, 99});
  bool stepped = false;
  bool timed = false;
  ASSERT_TRUE(testkit::WaitUntil(10s, [&] {
    const auto update = client->ReadOp("update", 1s);
    if (!update) return false;
    if (const auto* step = FindEntryIn(*update, "clock/step")) stepped = step->at("value") == 0.0;
    if (const auto* time = FindEntryIn(*update, "clock/time")) timed = time->at("value") == 1.56;
    return stepped && timed;
  }));
}

TEST_F(ServerClock, WritesTheClockCannotTakeAreRefusedAndChangeNothing) {
  auto client = Connect();
  const Refusal refusals[] = {
      {"time", R"({"op":"set","id":1,"path":"clock/time","type":"double","value":5})", "read_only",
       "clock/time is read only"},
      {"period", R"({"op":"set","id":2,"path":"clock/period","type":"double","value":1})",
       "read_only", "write clock/playing, clock/speed or clock/step"},
      {"state", R"({"op":"set","id":3,"path":"clock/state","type":"string","value":"ended"})",
       "read_only", "clock/state is read only"},
      {"a new entry", R"({"op":"set","id":4,"path":"clock/x","type":"double","value":1})",
       "read_only", "clock/x is read only"},
      {"too slow", R"({"op":"set","id":5,"path":"clock/speed","type":"double","value":0.09})",
       "bad_value", "from 0.1 to 10"},
      {"too fast", R"({"op":"set","id":6,"path":"clock/speed","type":"double","value":11})",
       "bad_value", "from 0.1 to 10"},
      {"speed NaN", R"({"op":"set","id":7,"path":"clock/speed","type":"double","value":"NaN"})",
       "bad_value", "from 0.1 to 10"},
      {"speed as a boolean",
       R"({"op":"set","id":8,"path":"clock/speed","type":"boolean","value":true})", "type_mismatch",
       "clock/speed"},
      {"no step", R"({"op":"set","id":9,"path":"clock/step","type":"double","value":0})",
       "bad_value", "whole number of periods"},
      {"a step back", R"({"op":"set","id":10,"path":"clock/step","type":"double","value":-1})",
       "bad_value", "whole number of periods"},
      {"half a step", R"({"op":"set","id":11,"path":"clock/step","type":"double","value":1.5})",
       "bad_value", "whole number of periods"},
      {"too many steps",
       R"({"op":"set","id":12,"path":"clock/step","type":"double","value":1000001})", "bad_value",
       "whole number of periods"},
      {"persist the time", R"({"op":"persist","id":13,"path":"clock/time","persistent":true})",
       "read_only", "clock/time is read only"},
  };
  ExpectRefusals(*client, refusals);
  EXPECT_TRUE(m_clock->Requests().empty());
  EXPECT_EQ(FindEntry(instance(), "clock/x"), 0u);
  EXPECT_EQ(Held("clock/time")->GetDouble(), 1.5);
  EXPECT_EQ(Held("clock/speed")->GetDouble(), 2.0);

  // Once the run has ended, neither play nor a step is taken; a pause is harmless.
  m_clock->Become({ClockPhase::kEnded, false, 2.0, 150'000'000'000, 4});
  ASSERT_TRUE(Holds("clock/state", std::string{"ended"}));
  const std::pair<const char*, std::int64_t> afterTheEnd[] = {
      {R"({"op":"set","id":20,"path":"clock/playing","type":"boolean","value":true})", 20},
      {R"({"op":"set","id":21,"path":"clock/step","type":"double","value":1})", 21}};
  for (const auto& [request, requestId] : afterTheEnd) {
    SCOPED_TRACE(request);
    const auto reply = client->Call(request, requestId);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("code"), "bad_value");
    EXPECT_NE(std::string{reply->at("message").as_string()}.find("reached its end time"),
              std::string::npos);
  }
  EXPECT_TRUE(m_clock->Requests().empty());
}

TEST_F(ServerClock, AReportThatLostARaceNeverReplacesANewerOne) {
  // Two reports raced: the newer (change 8) was published first. The older one (change 7),
  // told after it, must leave the table as the newer one set it.
  // Checked by breaking it: without the change count's check the table showed "playing".
  m_clock->Become({ClockPhase::kPaused, false, 3.0, 2'000'000'000, 8});
  m_clock->TellOnly({ClockPhase::kPlaying, false, 1.0, 1'000'000'000, 7});
  EXPECT_EQ(Held("clock/state")->GetString(), "paused");
  EXPECT_EQ(Held("clock/speed")->GetDouble(), 3.0);
  EXPECT_EQ(Held("clock/time")->GetDouble(), 2.0);
  // Nor does time told late go back.
  m_clock->MoveTo(1'980'000'000);
  EXPECT_EQ(Held("clock/time")->GetDouble(), 2.0);
}

}  // namespace
}  // namespace ostrel::testing
