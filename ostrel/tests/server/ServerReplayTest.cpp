// A replay served over 127.0.0.1 to real clients of both protocols: every write but the
// replay's controls refused (read_only in our protocol, a status in Foxglove's), a speed
// out of range refused as a bad value, and a seek by a client's write reaching a
// subscriber as one update that holds the whole recorded state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../replay/SmallRecording.h"
#include "Refusals.h"
#include "ServerFixture.h"
#include "ostrel/Replay.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class ServerReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(replay_testing::Record(m_path, m_changes));
    m_instance = CreateInstance();
    auto opened = Replay::Open(m_instance, m_path, {.paused = true});
    ASSERT_TRUE(opened) << opened.error().message;
    m_replay = std::move(opened).value();
    m_replay->Start();
    // Flushes as often as they may come, so that one would fall within a seek if it could.
    SetUpdateRate(m_instance, 0.001);
    StartServer(m_instance, "", "", 0);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    m_port = status.port;
  }
  void TearDown() override {
    StopServer(m_instance);
    m_replay.reset();
    DestroyInstance(m_instance);
  }

  // Takes the hello off the stream, so tests start with the replies to their own requests.
  std::unique_ptr<WsClient> ConnectJson() {
    auto client = std::make_unique<WsClient>(m_port);
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(client->ReadOp("hello"));
    return client;
  }

  korvane::testing::ScratchFolder m_folder;
  // Built from m_folder, so it must be declared after it: members are initialised in the order of
  // declaration.
  std::filesystem::path m_path = m_folder.path() / "run.mcap";
  std::vector<replay_testing::Change> m_changes = replay_testing::RecordedRun();
  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
  std::unique_ptr<Replay> m_replay;
};

TEST_F(ServerReplay, OurProtocolRefusesEveryWriteButTheControls) {
  auto client = ConnectJson();
  const Refusal refusals[] = {
      {"recorded entry", R"({"op":"set","id":1,"path":"sim/A/x","type":"double","value":5})",
       "read_only", "sim/A/x is read only"},
      {"new entry", R"({"op":"set","id":2,"path":"sim/new","type":"double","value":5})",
       "read_only", "write replay/time"},
      {"replay state", R"({"op":"set","id":3,"path":"replay/state","type":"string","value":"x"})",
       "read_only", "replay/state is read only"},
      {"persist", R"({"op":"persist","id":4,"path":"sim/A/x","persistent":true})", "read_only",
       "sim/A/x is read only"},
      {"too fast", R"({"op":"set","id":5,"path":"replay/speed","type":"double","value":20})",
       "bad_value", "replay/speed not set"},
  };
  ExpectRefusals(*client, refusals);
  EXPECT_EQ(FindEntry(m_instance, "sim/new"), 0u);
  EXPECT_EQ(m_replay->Status().speed, 1.0);
  EXPECT_EQ(GetEntryValue(FindEntry(m_instance, "sim/A/x"))->GetDouble(), 0.0);
}

TEST_F(ServerReplay, FoxgloveSetParametersIsRefusedWithAStatus) {
  ClientOptions options;
  options.target = "/";
  options.headers = {{"Sec-WebSocket-Protocol", "foxglove.websocket.v1"}};
  WsClient client{m_port, std::move(options)};
  ASSERT_TRUE(client.Connected());
  const Refusal refusals[] = {
      {"recorded entry",
       R"({"op":"setParameters","id":"a","parameters":[{"name":"sim/A/x","value":5}]})", "",
       "sim/A/x is read only"},
      {"too fast",
       R"({"op":"setParameters","id":"b","parameters":[{"name":"replay/speed","value":20}]})", "",
       "replay/speed not set"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(client.Send(r.request));
    // The replay's binary time messages come in between.
    std::optional<json::object> status;
    // Reads at most 50 messages for each request, so a status that never comes fails the test
    // instead of looping on.
    for (int i = 0; i < 50 && !status; ++i) {
      const auto text = client.ReadText();
      ASSERT_TRUE(text) << client.LastError();
      // JSON messages are told from binary ones by their first character. The empty check comes
      // first because front() needs at least one character.
      if (text->empty() || text->front() != '{') continue;
      json::object msg = json::parse(*text).as_object();
      if (msg.at("op") == "status") status = std::move(msg);
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at("level"), 2);
    EXPECT_NE(std::string{status->at("message").as_string()}.find(r.messageHas), std::string::npos)
        << status->at("message");
  }
  EXPECT_EQ(GetEntryValue(FindEntry(m_instance, "sim/A/x"))->GetDouble(), 0.0);
}

TEST_F(ServerReplay, ASeekReachesASubscriberInOneUpdate) {
  auto watcher = ConnectJson();
  auto controller = ConnectJson();
  const auto snapshot = watcher->Call(R"({"op":"subscribe","id":1,"prefix":"sim"})", 1);
  ASSERT_TRUE(snapshot);
  // The entry must be in the snapshot before the seek, so that its later appearance in an update
  // is a change and not its first sight.
  ASSERT_TRUE(FindEntryIn(*snapshot, "sim/A/x"));
  // At 7 s every entry differs from the start, and sim/C/mode is new.
  const auto ack =
      controller->Call(R"({"op":"set","id":2,"path":"replay/time","type":"double","value":7})", 2);
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->at("op"), "ack");
  std::optional<json::object> update;
  // Updates without sim/A/x are passed over. The first one that has it is kept, and the checks
  // below use that single message, so a state spread over two updates fails.
  const bool seen = testkit::WaitUntil(20s, [&] {
    update = watcher->ReadOp("update", 1s);
    return update && FindEntryIn(*update, "sim/A/x") != nullptr;
  });
  ASSERT_TRUE(seen);
  // The expected state is worked out from the same list of changes that SetUp recorded, taken at 7
  // s after the start. Presence and type are checked for every path, the value only for sim/A/x.
  for (const auto& [path, value] :
       replay_testing::StateAt(m_changes, replay_testing::kStart + 7 * replay_testing::kSecond)) {
    SCOPED_TRACE(path);
    const json::object* entry = FindEntryIn(*update, path);
    ASSERT_NE(entry, nullptr) << json::serialize(*update);
    EXPECT_EQ(std::string{entry->at("type").as_string()}, TypeName(value->type()));
  }
  EXPECT_EQ(FindEntryIn(*update, "sim/A/x")->at("value").to_number<double>(), 7.0);
}

// Whether a flush falls inside a seek here is chance; that no reader can come between two
// sets of a seek is ReplayDriverTest's NoReaderComesBetweenTheSetsOfASeekOrOfAPlayedMessage.
TEST_F(ServerReplay, SeeksBackAndForthNeverReachASubscriberHalfApplied) {
  auto watcher = ConnectJson();
  const auto snapshot = watcher->Call(R"({"op":"subscribe","id":1,"prefix":"sim"})", 1);
  ASSERT_TRUE(snapshot);
  // At 0 s and at 7 s these three entries all differ: an update holding one of a seek's
  // sets holds the other two, from the same time.
  const auto atSeven = [](const json::object& update) {
    // Call it only on an update that holds sim/A/x: FindEntryIn gives null otherwise.
    return FindEntryIn(update, "sim/A/x")->at("value").to_number<double>() == 7.0;
  };
  constexpr int kSeeks = 1000;
  // Even i seeks to 7 s and odd i to 0 s. The replay begins at 0 s, so the first seek already
  // changes the entries, and the last, i = 999, ends at 0 s.
  for (int i = 0; i < kSeeks; ++i) m_replay->Seek(i % 2 == 0 ? 7.0 : 0.0);
  int updates = 0;
  bool last = false;
  const bool settled = testkit::WaitUntil(20s, [&] {
    const auto update = watcher->ReadOp("update", 1s);
    // A second without an update is no failure; the wait goes on until its 20 s are over.
    if (!update) return false;
    const bool x = FindEntryIn(*update, "sim/A/x") != nullptr;
    const bool flag = FindEntryIn(*update, "sim/B/flag") != nullptr;
    const bool name = FindEntryIn(*update, "sim/B/name") != nullptr;
    // All three present or all three absent is right; one or two of them means that a flush fell
    // inside a seek.
    EXPECT_TRUE(x == flag && x == name) << json::serialize(*update);
    if (!x) return false;
    ++updates;
    const bool seven = atSeven(*update);
    // sim/A/x tells which of the two times the update shows, and the other two must agree: at 7 s
    // the flag is true and the name is a double, at 0 s the flag is false and the name a string.
    EXPECT_EQ(FindEntryIn(*update, "sim/B/flag")->at("value").as_bool(), seven);
    EXPECT_EQ(FindEntryIn(*update, "sim/B/name")->at("type").as_string(),
              seven ? "double" : "string");
    last = seven;
    // The last seek went to 0 s.
    return !seven && m_replay->Status().timeSeconds == 0.0 && updates > 1;
  });
  EXPECT_TRUE(settled);
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace ostrel::testing
