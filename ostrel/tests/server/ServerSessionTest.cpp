// A client's session end to end over 127.0.0.1: hello, snapshot, updates, coalescing,
// sets and gets, and the exact encoding of doubles.
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

using testkit::PrintTo;
namespace json = boost::json;

using ServerSession = ServerFixture;

// Runs a live server from both sides: the tests write entries in the process through handles, talk
// to the same instance over WebSocket clients, and compare the parsed JSON with literals.
// Connecting and subscribing come before the changes under test, because a subscription answers
// with a snapshot and later changes arrive as updates. Updates are batched by period, so the tests
// read until a wanted value shows up and do not count on one message per change. The parameterised
// suite at the end takes single doubles through get, set and update.
Entry MakeEntry(InstanceHandle inst, std::string_view path) { return Entry{GetEntry(inst, path)}; }

TEST_F(ServerSession, HelloAnnouncesProtocolAndLimits) {
  auto first = Connect();
  // Taken before the second connection, because the same call gives the second client's hello
  // afterwards.
  const json::object hello = LastHello();
  auto second = Connect();

  EXPECT_EQ(hello.at("protocol"), 1);
  EXPECT_TRUE(hello.at("server").as_string().starts_with("ostrel/"));
  EXPECT_EQ(hello.at("types"), json::parse(R"(["boolean","double","string"])"));
  // Boost.JSON compares objects member by member without regard to order, so a limit that is
  // added, dropped or changed fails here, while a reordering does not.
  EXPECT_EQ(hello.at("limits"), json::parse(R"({"max_message_bytes":65536,"max_entries":10000,
                                               "max_subscriptions":32,"max_clients":1024})"));
  EXPECT_DOUBLE_EQ(hello.at("update_rate").to_number<double>(),
                   GetServerStatus(instance()).updateRate);
  EXPECT_NE(hello.at("client_id"), LastHello().at("client_id"));
}

TEST_F(ServerSession, SnapshotIsSortedAndUpdatesFollowOnlyUnderThePrefix) {
  // Set in the order b, a, so the sorted snapshot cannot come from creation order.
  MakeEntry(instance(), "sim/b").SetDouble(1.0);
  MakeEntry(instance(), "sim/a").SetBoolean(true);
  // Begins with the letters of the prefix but is not below it: a prefix matches whole path
  // segments, so "sim" covers "sim/a" and not "simX/c".
  MakeEntry(instance(), "simX/c").SetString("outside");
  Entry writable = MakeEntry(instance(), "sim/w");
  writable.SetDouble(0.0);
  // The callback is empty on purpose: having a listener for remote changes is what makes the entry
  // writable to clients, as the snapshot below shows.
  writable.AddListener([](const EntryNotification&) {}, kNotifyRemote);

  auto client = Connect();
  const json::object snapshot = Subscribe(*client, "sim", 1);
  EXPECT_EQ(snapshot.at("prefix"), "sim");
  // Array order counts in this comparison, which is how the sorting is checked. Numbers count by
  // kind too: a double sent as 1 would parse as an integer and differ from 1.0.
  EXPECT_EQ(snapshot.at("entries"), json::parse(R"([
      {"path":"sim/a","type":"boolean","value":true,"writable":false},
      {"path":"sim/b","type":"double","value":1.0,"writable":false},
      {"path":"sim/w","type":"double","value":0.0,"writable":true}])"));

  // A change outside the prefix, then two inside: the updates up to the last one must
  // carry the inside changes and never the outside one.
  MakeEntry(instance(), "simX/c").SetString("still outside");
  MakeEntry(instance(), "sim/b").SetDouble(2.5);
  MakeEntry(instance(), "sim/new").SetString("fresh");
  bool sawB = false;
  bool sawNew = false;
  // The two changes may come in one update or in two, depending on where the period ends, so each
  // is ticked off by itself.
  while (!(sawB && sawNew)) {
    const auto update = client->ReadOp("update");
    ASSERT_TRUE(update) << "the changes never arrived";
    EXPECT_FALSE(FindEntryIn(*update, "simX/c"));
    if (const auto* b = FindEntryIn(*update, "sim/b")) {
      // There is no "writable" member here, because the snapshot already told this client.
      EXPECT_EQ(*b, json::parse(R"({"path":"sim/b","type":"double","value":2.5})"));
      sawB = true;
    }
    if (const auto* n = FindEntryIn(*update, "sim/new")) {
      // New since the snapshot: the client is told whether it may write it.
      EXPECT_EQ(*n, json::parse(
                        R"({"path":"sim/new","type":"string","value":"fresh","writable":false})"));
      sawNew = true;
    }
  }
}

TEST_F(ServerSession, ManyChangesInOnePeriodCoalesceToTheLatest) {
  // A long period compared with the time the loop below takes, so that many of its sets fall
  // between two flushes.
  SetUpdateRate(instance(), 0.2);
  Entry x = MakeEntry(instance(), "sim/x");
  // Set before the client subscribes, so it belongs to the snapshot and is not among the changes
  // counted at the end.
  x.SetDouble(0.0);
  auto client = Connect();
  Subscribe(*client, "sim", 1);

  constexpr int kSets = 500;
  for (int i = 1; i <= kSets; ++i) x.SetDouble(i);

  int updates = 0;
  double last = 0.0;
  // The exact comparison of doubles is sound, since whole numbers of this size have an exact
  // double.
  while (last != kSets) {
    const auto update = client->ReadOp("update");
    ASSERT_TRUE(update) << "the latest value never arrived; last seen " << last;
    if (const auto* e = FindEntryIn(*update, "sim/x")) {
      last = e->at("value").to_number<double>();
      ++updates;
    }
  }
  // One update for each set would make 500; anything less shows that changes were merged.
  EXPECT_LT(updates, kSets);

  // Every change was either sent or skipped in favour of a later one. A flush may read the
  // value of changes it has not collected yet, so after the client has seen the latest value
  // the last changes can still wait in the change feed, or be pending (to be sent once
  // more): the count is whole once they have gone.
  json::object me;
  // Kept outside the lambda, like the client's status object, so the last poll's result can be
  // asserted on after the wait, whether it ended by success or by time.
  std::size_t listed = 0;
  testkit::WaitUntil(
      kNetWait,
      [&] {
        const json::object status = Status();
        const json::array& clients = status.at("clients").as_array();
        listed = clients.size();
        if (listed != 1u) return true;  // the check below fails at once
        me = clients[0].as_object();
        // For example, 3 sent and 497 coalesced make the 500 sets. Both conditions are needed, as
        // a change still in the feed is in neither count and does not show as pending.
        return me.at("pending") == 0 &&
               me.at("sent").to_number<int>() + me.at("coalesced").to_number<int>() == kSets;
      },
      std::chrono::milliseconds{10});
  ASSERT_EQ(listed, 1u);
  EXPECT_EQ(me.at("pending"), 0);
  // Not an equality, because a value may be sent once more after the client has already seen it.
  EXPECT_GE(me.at("sent").to_number<int>(), updates);
  EXPECT_EQ(me.at("sent").to_number<int>() + me.at("coalesced").to_number<int>(), kSets);
}

TEST_F(ServerSession, ClientSetRunsRemoteListenersAndReachesEveryClient) {
  Entry dio = MakeEntry(instance(), "sim/DIO/DIO0/value");
  // Done before the listener is added, so the listener is expected to see the client's write
  // alone.
  dio.SetBoolean(false);
  std::mutex mutex;
  std::vector<EntryNotification> seen;
  dio.AddListener(
      [&](const EntryNotification& n) {
        // The listener runs from the notifier queue and not in this test's own flow, so the vector
        // is locked here and where it is read.
        std::lock_guard lock{mutex};
        seen.push_back(n);
      },
      kNotifyRemote);

  auto writer = Connect();
  auto watcher = Connect();
  // The writer subscribes too, since a client is sent its own change like everyone else. The two
  // prefixes differ in depth, and both cover the entry.
  Subscribe(*writer, "sim", 1);
  Subscribe(*watcher, "sim/DIO", 1);

  const auto reply = writer->Call(
      R"({"op":"set","id":7,"path":"sim/DIO/DIO0/value","type":"boolean","value":true})", 7);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json::parse(R"({"op":"ack","id":7})"));
  // The ack says that the value was taken, not that the listeners have run; without this wait the
  // vector could still be empty.
  ASSERT_TRUE(WaitForNotifierQueue(instance(), 10.0));
  {
    std::lock_guard lock{mutex};
    ASSERT_EQ(seen.size(), 1u);
    // Masked, so that other flags set on the same notification do not matter.
    EXPECT_EQ(seen[0].flags & kNotifyRemote, kNotifyRemote);
    ASSERT_TRUE(seen[0].value);
    EXPECT_TRUE(seen[0].value->GetBoolean());
  }
  EXPECT_TRUE(dio.GetValue()->GetBoolean());

  for (WsClient* client : {watcher.get(), writer.get()}) {
    const auto update = client->ReadOp("update");
    ASSERT_TRUE(update);
    const auto* e = FindEntryIn(*update, "sim/DIO/DIO0/value");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->at("value"), true);
  }
}

TEST_F(ServerSession, ProcessValueOfAnotherTypeReplacesAClientsTypeInTheNextUpdate) {
  auto writer = Connect();
  auto watcher = Connect();
  // The entry does not exist yet: a subscription also covers paths made later under its prefix.
  Subscribe(*watcher, "sim/DIO", 1);

  // A client writes first and so gives the entry its type.
  auto reply = writer->Call(
      R"({"op":"set","id":2,"path":"sim/DIO/DIO0/value","type":"double","value":1})", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json::parse(R"({"op":"ack","id":2})"));
  auto update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  const auto* first = FindEntryIn(*update, "sim/DIO/DIO0/value");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("type"), "double");

  // The process's value of its own type wins, and the watcher hears of the new type.
  Entry dio = MakeEntry(instance(), "sim/DIO/DIO0/value");
  // The entry holds a double at this point. A set from the process may change the type and returns
  // true, unlike the client's set further down.
  ASSERT_TRUE(dio.SetBoolean(true));
  dio.AddListener([](const EntryNotification&) {}, kNotifyRemote);  // it takes clients' writes
  // The earlier pointer looks into the update being replaced here, so it must not be used after
  // this assignment.
  update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  const auto* changed = FindEntryIn(*update, "sim/DIO/DIO0/value");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->at("type"), "boolean");
  EXPECT_EQ(changed->at("value"), true);

  // From then on the type is the process's: the client's type is refused.
  reply = writer->Call(
      R"({"op":"set","id":3,"path":"sim/DIO/DIO0/value","type":"double","value":2})", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("code"), "type_mismatch");
  // Asks the store itself, so a refusal that still altered the entry would be noticed.
  EXPECT_EQ(GetEntryType(FindEntry(instance(), "sim/DIO/DIO0/value")), OSTREL_BOOLEAN);
}

TEST_F(ServerSession, SetOfAnotherTypeIsRefusedAndChangesNothing) {
  MakeEntry(instance(), "sim/DIO/DIO0/value").SetBoolean(false);
  // Makes the entry writable to clients, which leaves the type as the reason for the refusal.
  MakeEntry(instance(), "sim/DIO/DIO0/value")
      .AddListener([](const EntryNotification&) {}, kNotifyRemote);
  auto client = Connect();
  const auto reply = client->Call(
      R"({"op":"set","id":3,"path":"sim/DIO/DIO0/value","type":"double","value":1})", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json::parse(R"({"op":"error","id":3,"code":"type_mismatch",
      "message":"sim/DIO/DIO0/value holds a boolean, not a double"})"));
  EXPECT_EQ(GetEntryType(FindEntry(instance(), "sim/DIO/DIO0/value")), OSTREL_BOOLEAN);
  // The request's 1 would have read as true had it been converted, so false shows that the old
  // value stands.
  EXPECT_FALSE(GetEntryValue(FindEntry(instance(), "sim/DIO/DIO0/value"))->GetBoolean());
}

TEST_F(ServerSession, SetOfANewPathCreatesTheEntryAndGetReadsIt) {
  auto writer = Connect();
  auto watcher = Connect();
  Subscribe(*watcher, "dash", 1);

  auto reply = writer->Call(
      R"({"op":"set","id":1,"path":"/dash//note/","type":"string","value":"hi \"there\""})", 1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("op"), "ack");
  // The request spelled the path "/dash//note/"; the outer slashes and the doubled one are
  // dropped, so it is stored, announced and looked up as "dash/note".
  const EntryHandle made = FindEntry(instance(), "dash/note");
  // A handle of 0 means that no such entry exists.
  ASSERT_NE(made, 0u);
  EXPECT_EQ(GetEntryValue(made)->GetString(), "hi \"there\"");

  const auto update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  const auto* e = FindEntryIn(*update, "dash/note");
  ASSERT_TRUE(e);
  // Not writable even though a client created it, as no remote listener of the process is
  // attached.
  EXPECT_EQ(*e,
            json::parse(
                R"({"path":"dash/note","type":"string","value":"hi \"there\"","writable":false})"));

  reply = writer->Call(R"({"op":"get","id":2,"path":"dash/note"})", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json::parse(R"({"op":"value","id":2,"path":"dash/note","type":"string",
                                   "value":"hi \"there\"","writable":false})"));
  reply = writer->Call(R"({"op":"get","id":3,"path":"dash/none"})", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("code"), "unknown_path");
}

TEST_F(ServerSession, UnsubscribeStopsUpdatesOfThatPrefixOnly) {
  auto client = Connect();
  Subscribe(*client, "sim", 1);
  // The narrower prefix lies inside the wider one, so the DIO entry is covered twice until the
  // wider is dropped, and must stay covered afterwards.
  Subscribe(*client, "sim/DIO", 2);
  const auto ack = client->Call(R"({"op":"unsubscribe","id":3,"prefix":"sim"})", 3);
  ASSERT_TRUE(ack);
  EXPECT_EQ(*ack, json::parse(R"({"op":"ack","id":3})"));

  // Changed ahead of the DIO entry, so a PWM update sent by mistake would be expected by the time
  // the DIO value ends the loop.
  MakeEntry(instance(), "sim/PWM/speed").SetDouble(1.0);
  MakeEntry(instance(), "sim/DIO/value").SetBoolean(true);
  for (;;) {
    const auto update = client->ReadOp("update");
    ASSERT_TRUE(update);
    EXPECT_FALSE(FindEntryIn(*update, "sim/PWM/speed"));
    if (FindEntryIn(*update, "sim/DIO/value")) break;
  }
  const auto pong = client->Call(R"({"op":"ping","id":4})", 4);
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, json::parse(R"({"op":"pong","id":4})"));
}

TEST_F(ServerSession, ClientsWithDifferentPrefixesEachGetExactlyTheirs) {
  auto a = Connect();
  Subscribe(*a, "sim/a", 1);
  auto b = Connect();
  Subscribe(*b, "sim/b", 1);
  auto both = Connect();
  Subscribe(*both, "sim", 1);

  // New entries, made after the subscriptions: one encoding is shared by the clients it
  // goes to, but each is told of writability the first time it hears of an entry only.
  for (const double v : {1.0, 2.0}) {
    MakeEntry(instance(), "sim/a/x").SetDouble(v);
    MakeEntry(instance(), "sim/b/y").SetDouble(v);
    // Builds the whole expected member, so an unwanted "writable" in the second round fails as
    // surely as a missing one in the first.
    const auto expect = [v](const char* path, bool first) {
      json::object e{{"path", path}, {"type", "double"}, {"value", v}};
      if (first) e["writable"] = false;
      return e;
    };
    const bool first = v == 1.0;
    struct Reader {
      WsClient& client;
      std::vector<const char*> mine;
      const char* other;
    };
    for (const Reader& r : {Reader{*a, {"sim/a/x"}, "sim/b/y"}, Reader{*b, {"sim/b/y"}, "sim/a/x"},
                            Reader{*both, {"sim/a/x", "sim/b/y"}, nullptr}}) {
      // A set, because the client of both prefixes may get its two paths in one update or in two,
      // and a path seen again must not end the loop early.
      std::set<std::string> seen;
      while (seen.size() < r.mine.size()) {
        const auto update = r.client.ReadOp("update");
        ASSERT_TRUE(update) << "an update never arrived";
        if (r.other != nullptr) {
          EXPECT_FALSE(FindEntryIn(*update, r.other));
        }
        for (const char* path : r.mine) {
          const auto* e = FindEntryIn(*update, path);
          // A value left from the round before may be sent again; in the second round a repeated
          // 1.0 is passed over and the reading goes on until 2.0.
          if (e == nullptr || e->at("value") != v) continue;
          EXPECT_EQ(*e, expect(path, first)) << path;
          seen.insert(path);
        }
      }
    }
  }
}

TEST_F(ServerSession, AChangeReachingManyClientsReachesEachOnceInOrder) {
  // Many clients waiting for the same change are sent it in parallel: each must still get
  // every round's values whole, once, never an older value after a newer one, and never a
  // round before the text set just ahead of it.
  SetUpdateRate(instance(), 0.001);
  constexpr int kClients = 24;
  constexpr int kRounds = 40;
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(Connect());
    Subscribe(*clients.back(), "fan", 1);
  }
  const auto textOf = [](int round) {
    // Neighbouring rounds get different letters, so a stale text shows: round 1 is all 'b', round
    // 25 all 'z', round 26 all 'a'.
    return std::string(1000, static_cast<char>('a' + round % 26));
  };
  // Rounds start at 1, so 0 stands for nothing received yet and the first value already counts as
  // newer.
  std::vector<double> latest(kClients, 0.0);
  std::vector<std::string> latestText(kClients);
  for (int round = 1; round <= kRounds; ++round) {
    const auto value = static_cast<double>(round);
    // The text must be set before the number, as the check at the end relies on that order.
    MakeEntry(instance(), "fan/text").SetString(textOf(round));
    MakeEntry(instance(), "fan/round").SetDouble(value);
    for (std::size_t c = 0; c < clients.size(); ++c) {
      SCOPED_TRACE("client " + std::to_string(c) + ", round " + std::to_string(round));
      // Every client is read up to this round before the next is written, so no later text can
      // overtake the number being checked.
      while (latest[c] < value) {
        const auto update = clients[c]->ReadOp("update");
        ASSERT_TRUE(update) << "an update never arrived";
        // Recorded before the number is looked at, because one update may carry both.
        if (const auto* t = FindEntryIn(*update, "fan/text")) {
          latestText[c] = std::string{t->at("value").as_string()};
        }
        const auto* e = FindEntryIn(*update, "fan/round");
        if (e == nullptr) continue;
        // Throws if the number was written without a fraction or exponent, since Boost.JSON would
        // then hold an integer.
        const double got = e->at("value").as_double();
        EXPECT_GT(got, latest[c]) << "a value came twice or went back";
        latest[c] = got;
        EXPECT_EQ(latestText[c], textOf(static_cast<int>(got)))
            << "a round arrived before the text set ahead of it";
      }
    }
  }
}

// The wire text is the complete JSON token: for values that JSON numbers cannot express it
// includes the quotation marks, as in "NaN".
struct DoubleCase {
  const char* name;
  double value;
  const char* wire;  // how the server must write it
};

class DoubleRoundTrip : public ServerFixture, public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(DoubleRoundTrip, ClientSetAndServerReplyKeepEveryBit) {
  const DoubleCase& c = GetParam();
  MakeEntry(instance(), "num/local").SetDouble(c.value);
  auto client = Connect();

  // Server to client: the exact text, and the same bits read back.
  const auto reply = client->Call(R"({"op":"get","id":1,"path":"num/local"})", 1);
  ASSERT_TRUE(reply);
  // JSON has no number for NaN or the infinities, so they travel as strings; the quotes that
  // parsing removed are put back before comparing.
  if (std::isfinite(c.value)) {
    ASSERT_TRUE(reply->at("value").is_double()) << json::serialize(*reply);
    // Bits are compared because == holds 0.0 and -0.0 equal and would miss a lost sign.
    EXPECT_EQ(Bits(reply->at("value").get_double()), Bits(c.value)) << c.wire;
  } else {
    EXPECT_EQ("\"" + std::string{reply->at("value").as_string()} + "\"", c.wire);
  }

  // Client to server: the value the client wrote is stored bit for bit.
  const std::string set = R"({"op":"set","id":2,"path":"num/remote","type":"double","value":)" +
                          DoubleLiteral(c.value) + "}";
  const auto ack = client->Call(set, 2);
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->at("op"), "ack") << json::serialize(*ack);
  const double stored = GetEntryValue(FindEntry(instance(), "num/remote"))->GetDouble();
  // The word NaN carries no payload bits, so being NaN is as much as can be asked of the stored
  // value.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(stored));
  } else {
    EXPECT_EQ(Bits(stored), Bits(c.value));
  }

  // And the raw text of an update spells it as the protocol says.
  Subscribe(*client, "num", 3);
  // A different value goes first, so that the write after it is a real change: 0.1 becomes 1.0 and
  // then 0.1 again. The condition keeps this true for a case of 1.0.
  MakeEntry(instance(), "num/local").SetDouble(c.value == 1.0 ? 2.0 : 1.0);
  MakeEntry(instance(), "num/local").SetDouble(c.value);
  for (;;) {
    const auto text = client->ReadText();
    ASSERT_TRUE(text);
    if (text->find("\"op\":\"update\"") == std::string::npos) continue;
    // The closing brace ends the number, so 0.1 cannot match the start of 0.12. It can follow
    // directly because the entry was in the snapshot and its update has no "writable" member.
    const std::string expected = std::string{"\"value\":"} + c.wire + "}";
    if (text->find(expected) != std::string::npos) break;
  }
}

// The rows cover both zeros, both ends of the range and the forms a double can take: shortest
// digits that read back exactly (0.1), a fraction kept on whole numbers (42.0) and an exponent
// (1e+21).
INSTANTIATE_TEST_SUITE_P(
    Values, DoubleRoundTrip,
    ::testing::Values(DoubleCase{"Zero", 0.0, "0.0"}, DoubleCase{"NegativeZero", -0.0, "-0.0"},
                      DoubleCase{"Subnormal", 1e-310, "1e-310"},
                      DoubleCase{"SmallestSubnormal", 5e-324, "5e-324"},
                      DoubleCase{"Max", DBL_MAX, "1.7976931348623157e+308"},
                      DoubleCase{"MinusMax", -DBL_MAX, "-1.7976931348623157e+308"},
                      DoubleCase{"Tenth", 0.1, "0.1"},
                      DoubleCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
                      DoubleCase{"Whole", 42.0, "42.0"}, DoubleCase{"Large", 1e21, "1e+21"},
                      DoubleCase{"NaN", std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
                      DoubleCase{"Infinity", HUGE_VAL, "\"Infinity\""},
                      DoubleCase{"MinusInfinity", -HUGE_VAL, "\"-Infinity\""}),
    testkit::CaseName{});

}  // namespace
}  // namespace ostrel::testing
