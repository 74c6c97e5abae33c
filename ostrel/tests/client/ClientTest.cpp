// The client against the library's own server, in process, on an ephemeral loopback port.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"
#include "ostrel/client/JsonText.h"
#include "testkit/LoopbackPort.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An upper limit, not a delay: a call given it returns as soon as its answer is there, so a
// generous value costs time only when something goes wrong.
constexpr Timeout kWait = 5s;

// The suite's instantiation builds test names from these strings, so they must stay distinct and
// hold only characters GoogleTest accepts in a name. Whatever is not kCompact reads as "Json".
const char* NameOf(Encoding encoding) {
  return encoding == Encoding::kCompact ? "Compact" : "Json";
}

}  // namespace

// Names the encoding in the tests' names and messages (found by argument-dependent lookup).
void PrintTo(Encoding encoding, std::ostream* out) { *out << NameOf(encoding); }

namespace {

// Every test of the fixture runs in both encodings the client speaks.
class ClientTest : public ::testing::TestWithParam<Encoding> {
 protected:
  // Each test gets its own instance and server, so entries made by one test cannot show up in
  // another's snapshot. If an assertion here fails, GoogleTest skips the test body but still runs
  // TearDown.
  void SetUp() override {
    m_instance = CreateInstance();
    // A persistence file of its own, so that the persistent mark is kept.
    ServerOptions options;
    // Port 0 lets the system pick a free port; the one it picked is read back from the server's
    // status below.
    options.port = 0;
    options.persistFilename = m_folder / "ostrel.ini";
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    ASSERT_NE(status.port, 0u);
    m_port = static_cast<std::uint16_t>(status.port);
  }
  // Runs after the test body's clients are gone and before the fixture's members are destroyed, so
  // the scratch folder still exists while the instance shuts down.
  void TearDown() override { DestroyInstance(m_instance); }

  // Checks the encoding actually in use as well as the hello: a silent fallback to the other
  // encoding would run the same tests twice and leave one encoding untested.
  void Connect(Client& client) {
    auto hello = client.Connect("127.0.0.1", m_port, kWait, GetParam());
    ASSERT_TRUE(hello.ok()) << hello.error().message;
    ASSERT_EQ(client.CurrentEncoding(), GetParam());
  }

  // Uses EXPECT because the function returns a value, and GoogleTest's ASSERT macros only work in
  // functions returning void.
  EntryHandle Publish(std::string_view path, std::shared_ptr<Value> value) {
    const EntryHandle entry = GetEntry(m_instance, path);
    EXPECT_TRUE(SetEntryValue(entry, std::move(value))) << path;
    return entry;
  }

  /// Publish, for an entry whose clients' writes the process takes (an entry the process
  /// publishes takes none otherwise).
  EntryHandle PublishWritable(std::string_view path, std::shared_ptr<Value> value) {
    const EntryHandle entry = Publish(path, std::move(value));
    // The callback has nothing to do. Being registered for remote changes is what makes the entry
    // writable to clients.
    EXPECT_NE(AddEntryListener(
                  entry, [](const EntryNotification&) {}, kNotifyRemote),
              0u);
    return entry;
  }

  korvane::testing::ScratchFolder m_folder{"ostrel-client"};
  InstanceHandle m_instance = 0;
  std::uint16_t m_port = 0;
};

// Reads updates until one carries `path`; returns it, or null when none came in time.
std::optional<EntryValue> WaitForPath(Client& client, std::string_view path,
                                      Timeout timeout = kWait) {
  std::optional<EntryValue> found;
  // One deadline covers all the reads: each NextUpdate gets only the time left, so a steady flow
  // of updates for other paths cannot stretch the wait.
  const testkit::Deadline deadline{timeout};
  const bool ended = testkit::WaitUntil(deadline, [&] {
    auto update = client.NextUpdate(deadline.Left());
    if (!update) {
      // Returning true ends the wait with `found` still empty. The client's own error is then the
      // one reported, and the "no update" message below is kept for a wait that ran out.
      ADD_FAILURE() << "waiting for " << path << ": " << update.error().message;
      return true;
    }
    for (auto& entry : *update) {
      if (entry.path == path) {
        // The rest of this update is dropped, as are earlier ones that did not match. If one
        // update carries t/a and t/b, waiting for t/a also consumes t/b, and a later wait for t/b
        // needs a new change.
        found = std::move(entry);
        break;
      }
    }
    return found.has_value();
  });
  if (!ended) ADD_FAILURE() << "no update for " << path;
  return found;
}

TEST_P(ClientTest, ConnectReadsTheServersHello) {
  Client client;
  auto hello = client.Connect("127.0.0.1", m_port, kWait, GetParam());
  ASSERT_TRUE(hello.ok()) << hello.error().message;
  EXPECT_EQ(hello->protocol, 1);
  // rfind with position 0 is a prefix test, so whatever follows "ostrel/" may change freely.
  EXPECT_EQ(hello->server.rfind("ostrel/", 0), 0u) << hello->server;
  EXPECT_EQ(hello->types, (std::vector<std::string>{"boolean", "double", "string"}));
  EXPECT_EQ(hello->limits.maxMessageBytes, 65536u);
  // The fixture leaves the server's limits alone, so the hello must announce the defaults.
  EXPECT_EQ(hello->limits.maxClients, ostrel::ServerLimits{}.maxClients);
  EXPECT_EQ(hello->updateRate, GetServerStatus(m_instance).updateRate);
  EXPECT_EQ(client.CurrentEncoding(), GetParam());
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.Peer(), "127.0.0.1:" + std::to_string(m_port));
  auto rtt = client.Ping(kWait);
  ASSERT_TRUE(rtt.ok()) << rtt.error().message;
}

// Five entries are made and three expected: tx/d lies outside the prefix and t/novalue has no
// value. Only t/a/x has a remote listener, so it alone is checked as writable.
TEST_P(ClientTest, SnapshotHoldsTheValuedEntriesUnderThePrefixSortedWithWritable) {
  Publish("t/b", Value::MakeBoolean(true));
  const EntryHandle writable = Publish("t/a/x", Value::MakeDouble(1.5));
  ASSERT_NE(AddEntryListener(
                writable, [](const EntryNotification&) {}, kNotifyRemote),
            0u);
  Publish("t/c", Value::MakeString("s"));
  Publish("tx/d", Value::MakeDouble(2.0));  // shares the text, not the name "t"
  GetEntry(m_instance, "t/novalue");

  Client client;
  Connect(client);
  auto snapshot = client.Subscribe("t", kWait);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  std::vector<std::string> paths;
  for (const auto& e : *snapshot) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"t/a/x", "t/b", "t/c"}));
  // The comparison of paths above does not stop the test, so this assertion guards the indexing
  // below.
  ASSERT_EQ(snapshot->size(), 3u);
  EXPECT_EQ((*snapshot)[0].writable, true);
  EXPECT_EQ((*snapshot)[0].type, OSTREL_DOUBLE);
  EXPECT_EQ((*snapshot)[0].value->GetDouble(), 1.5);
  EXPECT_EQ((*snapshot)[1].writable, false);
  EXPECT_EQ((*snapshot)[2].value->GetString(), "s");
}

TEST_P(ClientTest, LocalChangesArriveAsUpdatesAndNewEntriesCarryWritable) {
  const EntryHandle entry = Publish("t/a", Value::MakeDouble(1.0));
  Client client;
  Connect(client);
  ASSERT_TRUE(client.Subscribe("t", kWait).ok());

  // Nothing changes: the wait ends at its timeout and the connection stays usable.
  const auto start = Clock::now();
  auto none = client.NextUpdate(50ms);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ErrorKind::kTimeout) << none.error().message;
  // Far looser than the 50 ms asked for, so that a busy machine does not fail the test, yet well
  // short of kWait.
  EXPECT_LT(Clock::now() - start, 2s);

  ASSERT_TRUE(SetEntryValue(entry, Value::MakeDouble(2.5)));
  auto changed = WaitForPath(client, "t/a");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->value->GetDouble(), 2.5);

  // The entry did not exist when the client subscribed, so this shows that a subscription covers
  // later names under its prefix too.
  Publish("t/new", Value::MakeBoolean(true));
  auto added = WaitForPath(client, "t/new");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->writable, false);
}

TEST_P(ClientTest, SetReachesRemoteListenersAndGetReadsBackBitForBit) {
  // Edge values for both encodings: negative zero, the smallest denormal, the infinities, and text
  // that needs escaping. The explicit length 14 carries the string past its embedded nul (5 bytes
  // up to the nul, 5 for " and ", 4 for the last character). The 60000 characters stay below the
  // 65536-byte message limit.
  const std::shared_ptr<Value> cases[] = {
      Value::MakeDouble(0.1),
      Value::MakeDouble(-0.0),
      Value::MakeDouble(5e-324),
      Value::MakeDouble(1.3927926388013963e-143),
      Value::MakeDouble(std::numeric_limits<double>::max()),
      Value::MakeDouble(std::numeric_limits<double>::quiet_NaN()),
      Value::MakeDouble(-std::numeric_limits<double>::infinity()),
      Value::MakeDouble(std::numeric_limits<double>::infinity()),
      Value::MakeBoolean(false),
      Value::MakeBoolean(true),
      Value::MakeString(""),
      Value::MakeString("quote\" back\\slash \xc3\xbc\xe2\x82\xac tab\t newline\n"),
      Value::MakeString(std::string{"nul \0 and \xf0\x9d\x84\x9e", 14}),
      Value::MakeString(std::string(60000, 'x')),
  };
  // JSON writes every NaN as "NaN"; the compact encoding keeps a NaN's sign and payload.
  const std::shared_ptr<Value> compactOnly[] = {
      Value::MakeDouble(std::bit_cast<double>(std::uint64_t{0x7ff8000000000123})),
      Value::MakeDouble(std::bit_cast<double>(std::uint64_t{0xfff8000000000000})),
  };
  // The JSON run tries the 14 common values, the compact run 16.
  std::vector<std::shared_ptr<Value>> values(std::begin(cases), std::end(cases));
  if (GetParam() == Encoding::kCompact)
    values.insert(values.end(), std::begin(compactOnly), std::end(compactOnly));
  // The listeners append to `heard` while the test reads it, so both sides take this lock.
  std::mutex mutex;
  std::vector<std::shared_ptr<Value>> heard;

  Client client;
  Connect(client);
  // Every value also reaches a subscriber as it was set, in an update.
  Client watcher;
  Connect(watcher);
  ASSERT_TRUE(watcher.Subscribe("w", kWait).ok());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::shared_ptr<Value>& value = values[i];
    const std::string path = "w/" + std::to_string(i);
    const EntryHandle entry = GetEntry(m_instance, path);
    // The starting value has the case's type, since a write of another type is refused, but
    // differs from it, so that the client's write is a real change: false starts as true, 0.1
    // starts as 7.0.
    ASSERT_TRUE(SetEntryValue(entry, value->IsDouble()    ? Value::MakeDouble(7.0)
                                     : value->IsBoolean() ? Value::MakeBoolean(!value->GetBoolean())
                                                          : Value::MakeString("old")));
    // Serves two purposes: it opens the entry to the client's write and records what arrives.
    // Listening for remote changes only keeps the starting value out of `heard`.
    AddEntryListener(
        entry,
        [&](const EntryNotification& n) {
          std::lock_guard lock{mutex};
          heard.push_back(n.value);
        },
        kNotifyRemote);

    auto set = client.Set(path, *value, kWait);
    ASSERT_TRUE(set.ok()) << path << ": " << set.error().message;
    // The reply to Set does not show that the listeners have run, so the queue is drained before
    // `heard` is examined.
    ASSERT_TRUE(WaitForNotifierQueue(m_instance, 5.0));
    {
      std::lock_guard lock{mutex};
      // Exactly one notification for each write; a lost or repeated one shifts the count. The
      // assertion also guards back().
      ASSERT_EQ(heard.size(), i + 1) << path;
      // Compares through Value's own ==, which has to hold for equal NaNs, unlike == on doubles.
      EXPECT_TRUE(*heard.back() == *value) << path << " heard " << ValueToJson(*heard.back());
    }
    auto got = client.Get(path, kWait);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_TRUE(*got->value == *value) << path << " read " << ValueToJson(*got->value);
    EXPECT_EQ(got->writable, true);
    std::optional<EntryValue> seen;
    // The watcher may be sent the starting value first, for example w/0 as 7.0 and then as 0.1, so
    // updates are read until the written value appears. A wait that fails ends the loop through
    // the assertion.
    while (!seen || !(*seen->value == *value)) {
      seen = WaitForPath(watcher, path);
      ASSERT_TRUE(seen) << path;
    }
  }
}

TEST_P(ClientTest, SetCreatesAnEntryThatOtherClientsSee) {
  Client watcher;
  Connect(watcher);
  // The empty prefix covers every path.
  ASSERT_TRUE(watcher.Subscribe("", kWait).ok());
  Client writer;
  Connect(writer);
  ASSERT_TRUE(writer.Set("mine/flag", *Value::MakeBoolean(true), kWait).ok());
  auto seen = WaitForPath(watcher, "mine/flag");
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->value->GetBoolean());
  // The process never touched this entry, so its type can only come from the client's first value.
  EXPECT_EQ(GetEntryType(FindEntry(m_instance, "mine/flag")), OSTREL_BOOLEAN);
}

TEST_P(ClientTest, ThePersistentFlagIsSetClearedAndSeenInSnapshotsUpdatesAndGet) {
  Client writer;
  Client watcher;
  Connect(writer);
  Connect(watcher);
  PublishWritable("tuning/plain", Value::MakeDouble(1));
  ASSERT_TRUE(watcher.Subscribe("tuning", kWait).ok());

  // One call creates the entry, sets its value and marks it persistent.
  ASSERT_TRUE(writer.Set("tuning/kP", *Value::MakeDouble(0.5), true, kWait).ok());
  EXPECT_TRUE(GetEntryPersistent(FindEntry(m_instance, "tuning/kP")));
  auto seen = WaitForPath(watcher, "tuning/kP");
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->persistent);
  auto got = writer.Get("tuning/kP", kWait);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->persistent);
  got = writer.Get("tuning/plain", kWait);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->persistent);

  // Only the flag: the value stays, and the watcher sees the entry unmarked.
  ASSERT_TRUE(writer.SetPersistent("tuning/kP", false, kWait).ok());
  // A change of the flag alone must still produce an update, and that update carries the unchanged
  // value.
  seen = WaitForPath(watcher, "tuning/kP");
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->persistent);
  EXPECT_EQ(seen->value->GetDouble(), 0.5);
  ASSERT_TRUE(writer.SetPersistent("tuning/plain", true, kWait).ok());
  const auto snapshot = writer.Subscribe("tuning", kWait);
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_FALSE((*snapshot)[0].persistent);  // tuning/kP
  EXPECT_TRUE((*snapshot)[1].persistent);   // tuning/plain

  // A set without the flag leaves it as it is.
  ASSERT_TRUE(writer.Set("tuning/plain", *Value::MakeDouble(2), kWait).ok());
  EXPECT_TRUE(GetEntryPersistent(FindEntry(m_instance, "tuning/plain")));

  // Marking a path that does not exist is an error and does not create the entry. As with other
  // server errors, the connection stays open.
  const auto missing = writer.SetPersistent("tuning/none", true, kWait);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kServer);
  EXPECT_EQ(missing.error().code, "unknown_path");
  EXPECT_TRUE(writer.IsConnected());
}

TEST_P(ClientTest, ServerErrorsAreValuesAndLeaveTheConnectionOpen) {
  // The entry is writable, so the refusal below can only be about the type.
  PublishWritable("t/d", Value::MakeDouble(1.0));
  Client client;
  Connect(client);

  auto mismatch = client.Set("t/d", *Value::MakeBoolean(true), kWait);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().kind, ErrorKind::kServer);
  EXPECT_EQ(mismatch.error().code, "type_mismatch") << mismatch.error().message;

  auto missing = client.Get("t/missing", kWait);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kServer);
  EXPECT_EQ(missing.error().code, "unknown_path") << missing.error().message;

  // The refused write must leave the old value in place.
  EXPECT_EQ(GetEntryValue(FindEntry(m_instance, "t/d"))->GetDouble(), 1.0);
  EXPECT_TRUE(client.Ping(kWait).ok());
}

// 70000 characters exceed the 65536 bytes the server's hello allows. The kind kInvalidArgument,
// not kServer, shows that the client itself refused, and the ping that nothing harmful reached the
// connection.
TEST_P(ClientTest, OversizedRequestIsRefusedBeforeSending) {
  Client client;
  Connect(client);
  auto set = client.Set("big", *Value::MakeString(std::string(70000, 'x')), kWait);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, ErrorKind::kInvalidArgument) << set.error().message;
  EXPECT_TRUE(client.Ping(kWait).ok());
}

TEST_P(ClientTest, StoppingTheServerClosesTheClientWithTheReason) {
  Client client;
  Connect(client);
  ASSERT_TRUE(client.Subscribe("", kWait).ok());
  // The stop waits for the client's close handshake, which needs this thread reading.
  std::thread stopper{[this] { StopServer(m_instance); }};
  auto next = client.NextUpdate(kWait);
  // Joined before the first assertion: returning from the test with the thread still joinable
  // would terminate the whole program.
  stopper.join();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().kind, ErrorKind::kClosed) << next.error().message;
  // 1001 is the WebSocket close code for an endpoint that is going away.
  EXPECT_NE(next.error().message.find("1001"), std::string::npos) << next.error().message;
  EXPECT_FALSE(client.IsConnected());
  auto set = client.Set("a", *Value::MakeBoolean(true), kWait);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, ErrorKind::kClosed);
}

// Needs no server, so it stands outside the fixture and runs once, in Connect's default encoding.
TEST(ClientConnect, RefusedConnectionSaysSoOnOneLine) {
  const std::uint16_t port = testkit::UnusedLoopbackPort();
  Client client;
  auto hello = client.Connect("127.0.0.1", port, kWait);
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().kind, ErrorKind::kConnectFailed);
  EXPECT_EQ(hello.error().code, "connection_refused");
  // Compares the whole message, so a change to its wording has to be made here too.
  EXPECT_EQ(hello.error().message, "cannot connect to 127.0.0.1:" + std::to_string(port) +
                                       ": connection refused (is the server running?)");
  EXPECT_FALSE(client.IsConnected());
  // A client that never connected answers like one whose connection has closed, without waiting
  // out a timeout.
  EXPECT_EQ(client.NextUpdate(10ms).error().kind, ErrorKind::kClosed);
}

// Runs each TEST_P once for each encoding, with the encoding's name ending the test's name, as in
// Encodings/ClientTest.SetCreatesAnEntryThatOtherClientsSee/Json.
INSTANTIATE_TEST_SUITE_P(Encodings, ClientTest,
                         ::testing::Values(Encoding::kCompact, Encoding::kJson),
                         [](const ::testing::TestParamInfo<Encoding>& row) {
                           return std::string{NameOf(row.param)};
                         });

}  // namespace
}  // namespace ostrel::client
