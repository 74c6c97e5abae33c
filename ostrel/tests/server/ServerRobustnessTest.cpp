// What the server does with bad input, with clients beyond its limits, with a client that
// stops reading, and when it stops.
#include <thread>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

using testkit::PrintTo;
namespace json = boost::json;

using ServerRobustness = ServerFixture;

// One row of the bad input table. A row with an error code expects an error reply on a connection
// that stays open, and a row with an empty code expects the server to close with closeCode. The
// defaults let a row for a text message stop after its error code.
struct BadInput {
  const char* name;
  // A std::string rather than a literal, because the PathTooLong and Oversized rows are built by
  // concatenation.
  std::string message;
  bool binary = false;
  /// The error code of the reply, or empty when the server must close instead.
  const char* errorCode = "";
  /// The close code expected when errorCode is empty.
  int closeCode = 0;
};

// Gives every row the same small tree, so that a refusal comes from the input and not from a
// missing entry.
class BadInputs : public ServerFixture, public ::testing::WithParamInterface<BadInput> {
 protected:
  // The base SetUp goes first, since it is hidden by this override and the entries below need its
  // instance.
  void SetUp() override {
    ServerFixture::SetUp();
    Entry flag{GetEntry(instance(), "sim/flag")};
    flag.SetBoolean(true);
    flag.AddListener([](const EntryNotification&) {}, kNotifyRemote);  // takes clients' writes
    // An existing double for the rows that send a bad number: a write let through by mistake would
    // replace 0.5 and show in the comparison of the tree.
    Entry{GetEntry(instance(), "sim/speed")}.SetDouble(0.5);
  }
};

TEST_P(BadInputs, LeaveTheTreeUnchangedAndTheServerServing) {
  const BadInput& c = GetParam();
  // Taken before the client connects, so that a trace left by the connection itself would count as
  // a change too.
  const std::string before = TreeText();
  auto client = Connect();
  ASSERT_TRUE(c.binary ? client->SendBinary(c.message) : client->Send(c.message));

  if (*c.errorCode != '\0') {
    const auto reply = client->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("op"), "error");
    EXPECT_EQ(reply->at("code"), c.errorCode);
    EXPECT_TRUE(reply->at("message").is_string());
    EXPECT_EQ(std::string{reply->at("message").as_string()}.find('\n'), std::string::npos);
    // The connection stays open after an error.
    const auto pong = client->Call(R"({"op":"ping","id":99})", 99);
    EXPECT_TRUE(pong && pong->at("op") == "pong");
  } else {
    // Reads on until nothing more comes, since the close code is known only once the close frame
    // has been read.
    while (client->ReadText()) {
    }
    EXPECT_EQ(client->CloseCode(), c.closeCode) << client->LastError();
  }
  EXPECT_EQ(TreeText(), before);

  // A second connection, because in the rows that end in a close the first one is gone. It also
  // shows that the server still accepts clients.
  auto other = Connect();
  const auto pong = other->Call(R"({"op":"ping","id":1})", 1);
  EXPECT_TRUE(pong && pong->at("op") == "pong");
}

// The number rows lie outside what a double can hold: 1e400 is above the largest, about 1.8e308,
// and 1e-400 would round to zero. In ControlCharacter the raw string keeps the backslash, so the
// server gets a JSON escape and not the byte itself. InvalidUtf8 needs an ordinary literal to put
// the bytes FF and FE into a text frame. BinaryFrame carries a valid ping, so only the frame type
// can be at fault. PathTooLong sends 4 + 300 = 304 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInputs,
    ::testing::Values(
        BadInput{"Malformed", "{\"op\":", false, "bad_json"},
        BadInput{"TrailingGarbage", R"({"op":"ping"} x)", false, "bad_json"},
        BadInput{"NotAnObject", "[1,2]", false, "bad_json"},
        BadInput{"UnknownOp", R"({"op":"fly","id":1})", false, "unknown_op"},
        BadInput{"OpNotAString", R"({"op":5})", false, "bad_message"},
        BadInput{"NoOp", R"({"id":1})", false, "bad_message"},
        BadInput{"IdNotAnInteger", R"({"op":"ping","id":"one"})", false, "bad_message"},
        BadInput{"PrefixNotAString", R"({"op":"subscribe","prefix":1})", false, "bad_message"},
        BadInput{"SetWithoutValue", R"({"op":"set","path":"sim/flag","type":"boolean"})", false,
                 "bad_message"},
        BadInput{"PathNotAString", R"({"op":"set","path":["sim"],"type":"boolean","value":true})",
                 false, "bad_message"},
        BadInput{"UnknownType", R"({"op":"set","path":"sim/new","type":"int","value":1})", false,
                 "unknown_type"},
        BadInput{"BooleanAsString",
                 R"({"op":"set","path":"sim/flag","type":"boolean","value":"true"})", false,
                 "bad_value"},
        BadInput{"DoubleAsOtherString",
                 R"({"op":"set","path":"sim/speed","type":"double","value":"nan"})", false,
                 "bad_value"},
        BadInput{"DoubleBeyondTheLargest",
                 R"({"op":"set","path":"sim/speed","type":"double","value":1e400})", false,
                 "bad_value"},
        BadInput{"DoubleBeyondTheLargestNegative",
                 R"({"op":"set","path":"sim/speed","type":"double","value":-1e400})", false,
                 "bad_value"},
        BadInput{"DoubleNearerZeroThanTheSmallest",
                 R"({"op":"set","path":"sim/speed","type":"double","value":1e-400})", false,
                 "bad_value"},
        BadInput{"StringAsNumber", R"({"op":"set","path":"sim/new","type":"string","value":3})",
                 false, "bad_value"},
        BadInput{"WrongType", R"({"op":"set","path":"sim/flag","type":"string","value":"x"})",
                 false, "type_mismatch"},
        BadInput{"EmptyPath", R"({"op":"set","path":"//","type":"boolean","value":true})", false,
                 "bad_path"},
        BadInput{"ControlCharacter",
                 R"({"op":"set","path":"sim/a\u0001b","type":"boolean","value":true})", false,
                 "bad_path"},
        BadInput{"PathTooLong",
                 R"({"op":"set","path":"sim/)" + std::string(300, 'x') +
                     R"(","type":"boolean","value":true})",
                 false, "bad_path"},
        BadInput{"GetOfMissing", R"({"op":"get","path":"sim/none"})", false, "unknown_path"},
        BadInput{"BinaryFrame", R"({"op":"ping"})", true, "", 1003},
        BadInput{"InvalidUtf8", "{\"op\":\"ping\",\"x\":\"\xff\xfe\"}", false, "", 1007},
        BadInput{"Oversized",
                 R"({"op":"set","path":"sim/big","type":"string","value":")" +
                     std::string(70000, 'a') + "\"}",
                 false, "", 1009}),
    testkit::CaseName{});

// Compares raw text, as a JSON parser could hide a changed number. The second id is 2^64 - 1,
// which neither a signed 64-bit integer nor a double holds exactly, so passing through either
// would alter it.
TEST_F(ServerRobustness, RepliesEchoTheRequestIdAsWritten) {
  auto client = Connect();
  ASSERT_TRUE(client->Send(R"({"op":"fly","id":-12})"));
  const auto error = client->ReadText();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with(R"({"op":"error","id":-12,"code":"unknown_op",)")) << *error;
  ASSERT_TRUE(client->Send(R"({"op":"ping","id":18446744073709551615})"));
  EXPECT_EQ(client->ReadText(), R"({"op":"pong","id":18446744073709551615})");
}

TEST_F(ServerRobustness, SetBeyondMaxEntriesIsRefused) {
  // Starts at the present count, so each pass adds one entry and the loop ends at exactly 10000.
  for (std::size_t i = GetEntryCount(instance()); i < 10000; ++i) {
    GetEntry(instance(), "fill/e" + std::to_string(i));
  }
  // Relies on fill/e0 being among the entries just made, which needs a count of 0 at the start.
  // Otherwise this call would add entry 10001 and the next assertion would stop the test. The
  // double matches the type of the set sent at the end.
  ApplyRemoteValue(GetEntry(instance(), "fill/e0"), Value::MakeDouble(1.0));  // a client's
  ASSERT_EQ(GetEntryCount(instance()), 10000u);
  auto client = Connect();

  // The line break inside the raw string is sent as well, which JSON allows between a name and its
  // neighbours.
  auto reply = client->Call(R"({"op":"set","id":1,"path":"fill/one_more","type":"double",
                                "value":1})",
                            1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("code"), "too_many_entries");
  // A refused set must not leave an entry without a value behind.
  EXPECT_EQ(FindEntry(instance(), "fill/one_more"), 0u);
  EXPECT_EQ(GetEntryCount(instance()), 10000u);

  // Existing entries are still writable.
  reply = client->Call(R"({"op":"set","id":2,"path":"fill/e0","type":"double","value":2})", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("op"), "ack");
}

TEST_F(ServerRobustness, SubscriptionsBeyondTheLimitAreRefused) {
  auto client = Connect();
  // Fills all 32 places with distinct prefixes, p0 to p31, under ids 1 to 32, so the ids 100 and
  // 101 below match no earlier reply.
  for (int i = 0; i < 32; ++i) Subscribe(*client, "p" + std::to_string(i), i + 1);
  auto reply = client->Call(R"({"op":"subscribe","id":100,"prefix":"one/more"})", 100);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("code"), "too_many_subscriptions");
  // The same prefix again takes no further place.
  reply = client->Call(R"({"op":"subscribe","id":101,"prefix":"p0"})", 101);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("op"), "snapshot");
}

// Each round rewrites 16 entries of 32 KiB, about 512 KiB, so the unread updates of the slow
// client soon pass the server's limit.
TEST_F(ServerRobustness, ClientThatStopsReadingIsClosedWithoutDelayingOthers) {
  SetUpdateRate(instance(), 0.01);
  constexpr int kBigEntries = 16;
  const std::string filler(32 * 1024, 'x');
  for (int i = 0; i < kBigEntries; ++i) {
    Entry{GetEntry(instance(), "sim/big" + std::to_string(i))}.SetString(filler);
  }
  Entry marker{GetEntry(instance(), "sim/marker")};
  marker.SetDouble(0.0);

  ClientOptions small;
  // A small receive buffer lets the system take in little for the client, so the backlog builds up
  // in the server instead.
  small.receiveBuffer = 4096;
  auto slow = Connect(small);
  Subscribe(*slow, "sim", 1);
  // Read before the second Connect, while the last hello is still the slow client's.
  const json::value slowId = LastHello().at("client_id");
  auto fast = Connect();
  Subscribe(*fast, "sim", 1);

  // The slow client reads nothing from here on, while every entry keeps changing.
  ::testing::internal::CaptureStderr();
  bool closing = false;
  // Bounds the loop, so that a server that never closes the client fails the test instead of
  // hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
  for (int round = 1; !closing && std::chrono::steady_clock::now() < deadline; ++round) {
    // The round number in front makes every value differ from the one before, so each set is a
    // real change.
    const std::string content = std::to_string(round) + filler;
    for (int i = 0; i < kBigEntries; ++i) {
      Entry{FindEntry(instance(), "sim/big" + std::to_string(i))}.SetString(content);
    }
    marker.SetDouble(round);
    // The other client gets every round's marker: the slow one does not hold it up.
    double seen = 0.0;
    // Skips updates that hold an older marker or none, since one round may arrive in several
    // updates.
    while (seen < round) {
      const auto update = fast->ReadOp("update");
      ASSERT_TRUE(update) << "the fast client was held up in round " << round;
      if (const auto* m = FindEntryIn(*update, "sim/marker")) {
        seen = m->at("value").to_number<double>();
      }
    }
    const json::object status = Status();
    for (const auto& c : status.at("clients").as_array()) {
      if (c.at("id") == slowId) closing = c.at("state") == "closing";
    }
  }
  // Ends the capture before the assertion, so that stderr is restored even when the test fails
  // there.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closing) << "the slow client was never closed";
  // The host's log names the peer and why, in one line.
  const auto line = log.find("ostrel: server: closed client 127.0.0.1:");
  ASSERT_NE(line, std::string::npos) << log;
  // Cuts out the one line that was found, so the reason must stand in the same line as the peer.
  // Without a newline after it, substr takes the rest of the log.
  const std::string first = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(first.find(": too slow"), std::string::npos) << first;

  // What reached the slow client's socket drains, then the close frame comes.
  while (slow->ReadText()) {
  }
  EXPECT_EQ(slow->CloseCode(), 1008);
  EXPECT_EQ(slow->CloseReason(), "too slow: updates pending beyond limit");
}

TEST_F(ServerRobustness, StopClosesClientsWithGoingAway) {
  auto client = Connect();
  // Stops on a thread of its own, so that this one can go on reading and take the close while the
  // server shuts down.
  std::thread stopper{[this] { StopServer(instance()); }};
  while (client->ReadText()) {
  }
  // Joined before the status is checked, so that StopServer has returned by then.
  stopper.join();
  EXPECT_EQ(client->CloseCode(), 1001);
  EXPECT_FALSE(GetServerStatus(instance()).running);
}

}  // namespace
}  // namespace ostrel::testing
