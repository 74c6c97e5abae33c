// No byte in the table cuts a client off: strings that are not UTF-8, set by the process
// while clients of both protocols watch, reach them repaired; a client's own attempts
// (escaped surrogates in either protocol, raw bytes in a frame) are answered, and only a
// frame that breaks WebSocket's own rule closes the one client that sent it. The clients
// here are Beast's, which drop a connection on a text frame that is not UTF-8.

#include <chrono>
#include <memory>
#include <string>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/BadUtf8.h"
#include "testkit/WaitUntil.h"
#include "wire/Utf8.h"

namespace ostrel::testing {
namespace {
namespace json = boost::json;

using testkit::kBadUtf8;

class ServerTextRule : public ServerFixture {
 protected:
  /// Reads `client`'s text messages until one holds `text`; every one read must be UTF-8.
  static bool ReadsText(WsClient& client, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kNetWait;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto message = client.ReadText();
      if (!message) {
        ADD_FAILURE() << "the client lost its connection: " << client.LastError();
        return false;
      }
      EXPECT_TRUE(detail::wire::IsValidUtf8(*message)) << *message;
      if (message->find(text) != std::string::npos) return true;
    }
    return false;
  }

  /// Whether `client` still answers: a ping of our protocol.
  static bool StillAnswers(WsClient& client, std::int64_t id) {
    const auto pong = client.Call(R"({"op":"ping","id":)" + std::to_string(id) + "}", id);
    return pong && pong->at("op") == "pong";
  }
};

// Without the store's repair both clients lose their connection at the first row ("The
// WebSocket frame payload was not valid utf8").
TEST_F(ServerTextRule, BadStringsTheProcessSetsReachEveryClientRepaired) {
  Entry note{GetEntry(instance(), "text/note")};
  note.SetString("start");
  auto ours = Connect();
  Subscribe(*ours, "text", 1);
  auto fox = ConnectFoxglove();
  ASSERT_TRUE(fox->Send(R"({"op":"subscribeParameterUpdates","parameterNames":["text/note"]})"));
  // Requests are handled in order: once this is answered, the subscription is in place.
  ASSERT_TRUE(fox->Send(R"({"op":"getParameters","id":"ready","parameterNames":["text/note"]})"));
  ASSERT_TRUE(ReadsText(*fox, R"("id":"ready")"));
  int id = 2;
  for (const auto& bad : kBadUtf8) {
    SCOPED_TRACE(bad.name);
    // Each row's own prefix, as some rows repair to the same text.
    const std::string row = std::to_string(id) + ":";
    ASSERT_TRUE(note.SetString(row + std::string{bad.bytes}));
    // Both clients get the repaired text as JSON would write it: U+FFFD as its bytes.
    const std::string shown = json::serialize(json::string_view{row + std::string{bad.repaired}});
    EXPECT_TRUE(ReadsText(*ours, shown));
    EXPECT_TRUE(ReadsText(*fox, shown));
    EXPECT_TRUE(StillAnswers(*ours, id++));
  }
  ASSERT_TRUE(fox->Send(R"({"op":"getParameters","id":"still","parameterNames":["text/note"]})"));
  EXPECT_TRUE(ReadsText(*fox, R"("id":"still")"));
}

TEST_F(ServerTextRule, ClientsCannotSendWhatIsNotUtf8AndOnlyABrokenFrameEndsAConnection) {
  Entry{GetEntry(instance(), "text/note")}.SetString("start");
  auto watcher = Connect();
  Subscribe(*watcher, "text", 1);
  auto fox = ConnectFoxglove();
  auto writer = Connect();

  // JSON's escapes can name a surrogate alone: the reader refuses it as JSON.
  const struct {
    const char* name;
    const char* request;
  } escaped[] = {
      {"LoneHighSurrogateInAValue",
       R"({"op":"set","id":2,"path":"text/note","type":"string","value":"a\ud800z"})"},
      {"LoneLowSurrogateInAValue",
       R"({"op":"set","id":2,"path":"text/note","type":"string","value":"a\udc00z"})"},
      {"SurrogateInAPath",
       R"({"op":"set","id":2,"path":"text/\ud83d","type":"string","value":"x"})"},
  };
  for (const auto& c : escaped) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writer->Send(c.request));
    const auto reply = writer->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("code"), "bad_json");
    ASSERT_TRUE(fox->Send(
        R"({"op":"setParameters","parameters":[{"name":"text/note","value":"\udc00"}]})"));
    EXPECT_TRUE(ReadsText(*fox, R"("op":"status")"));
  }
  EXPECT_EQ(GetEntryValue(FindEntry(instance(), "text/note"))->GetString(), "start");
  EXPECT_EQ(FindEntry(instance(), "text/\xED\xA0\xBD"), 0u);

  // Raw bytes that are not UTF-8 break the frame itself: that client alone is closed (1007,
  // as WebSocket says), the others carry on.
  for (const auto& bad : kBadUtf8) {
    SCOPED_TRACE(bad.name);
    auto breaker = Connect();
    ASSERT_TRUE(breaker->Send(R"({"op":"set","id":3,"path":"text/note","type":"string","value":")" +
                              std::string{bad.bytes} + "\"}"));
    EXPECT_FALSE(breaker->Read());
    EXPECT_EQ(breaker->CloseCode(), 1007);
  }
  EXPECT_TRUE(StillAnswers(*watcher, 4));
  EXPECT_TRUE(StillAnswers(*writer, 5));
  ASSERT_TRUE(fox->Send(R"({"op":"getParameters","id":"still","parameterNames":["text/note"]})"));
  EXPECT_TRUE(ReadsText(*fox, R"("id":"still")"));
}

}  // namespace
}  // namespace ostrel::testing
