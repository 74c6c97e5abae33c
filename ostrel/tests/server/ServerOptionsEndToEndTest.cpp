// A server started with options of its own: the hello announces the limits in force, and
// the server holds clients to them.
#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "ostrel/ServerOptions.h"

namespace ostrel::testing {
namespace {

// Starts a server whose limits are small enough to reach in a few calls, then checks that the
// hello states them and that the fourth entry, third subscription and third connection are
// refused. SetUp must find the server running before a test uses m_port. Connect takes the hello
// off the stream, so the next message a client reads is the answer to its own request. A separate
// test, without the fixture, checks that a bad update rate keeps the server from running.
class ServerWithOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    m_instance = CreateInstance();
    ServerOptions options;
    // Port 0 leaves the choice of a free port to the system; the number in use is read back from
    // the status below.
    options.port = 0;
    options.updateRate = 0.25;
    options.limits.maxEntries = 3;
    options.limits.maxSubscriptions = 2;
    options.limits.maxClients = 2;
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    m_port = status.port;
  }
  void TearDown() override { DestroyInstance(m_instance); }

  // The client is returned even when the server refused it, so the caller checks Connected().
  // m_hello holds the latest connected client's hello, or an empty object if none came, and then
  // at() throws in the test.
  std::unique_ptr<WsClient> Connect() {
    auto client = std::make_unique<WsClient>(m_port);
    if (client->Connected()) m_hello = client->Read().value_or(boost::json::object{});
    return client;
  }

  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
  boost::json::object m_hello;
};

TEST_F(ServerWithOptions, HelloAnnouncesTheLimitsInForceAndTheServerHoldsToThem) {
  auto first = Connect();
  ASSERT_TRUE(first->Connected());
  EXPECT_EQ(m_hello.at("update_rate").to_number<double>(), 0.25);
  EXPECT_EQ(m_hello.at("limits"),
            boost::json::parse(R"({"max_message_bytes":65536,"max_entries":3,)"
                               R"("max_subscriptions":2,"max_clients":2})"));
  EXPECT_EQ(GetServerStatus(m_instance).updateRate, 0.25);

  // Entries: three may be made, the fourth is refused.
  for (int i = 0; i < 3; ++i) {
    // i = 0 gives id 1 and path e1, so e1, e2 and e3 are three distinct entries and use up
    // maxEntries = 3.
    const std::string id = std::to_string(i + 1);
    const auto ack = first->Call(
        R"({"op":"set","id":)" + id + R"(,"path":"e)" + id + R"(","type":"double","value":1})",
        i + 1);
    ASSERT_TRUE(ack && ack->at("op") == "ack");
  }
  auto refused = first->Call(R"({"op":"set","id":9,"path":"e9","type":"double","value":1})", 9);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("code"), "too_many_entries");

  // Subscriptions: two, then a refusal.
  for (int i = 0; i < 2; ++i) {
    const auto snapshot = first->Call(R"({"op":"subscribe","id":)" + std::to_string(20 + i) +
                                          R"(,"prefix":"p)" + std::to_string(i) + R"("})",
                                      20 + i);
    ASSERT_TRUE(snapshot && snapshot->at("op") == "snapshot");
  }
  refused = first->Call(R"({"op":"subscribe","id":30,"prefix":"p9"})", 30);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("code"), "too_many_subscriptions");

  // Clients: two, then 503.
  auto second = Connect();
  // first is still open, so second takes the last of the two places. Both must stay in scope while
  // third tries, or a place could come free.
  EXPECT_TRUE(second->Connected());
  WsClient third{m_port};
  EXPECT_FALSE(third.Connected());
  EXPECT_EQ(third.RefusedStatus(), 503);
}

TEST(ServerOptionsStart, UpdateRateThatIsNotAPositiveNumberIsRefused) {
  const InstanceHandle instance = CreateInstance();
  ServerOptions options;
  options.port = 0;
  options.updateRate = -1.0;
  ::testing::internal::CaptureStderr();
  StartServer(instance, options);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const ServerStatus status = GetServerStatus(instance);
  EXPECT_FALSE(status.running);
  EXPECT_NE(status.error.find("update rate must be a positive number"), std::string::npos)
      << status.error;
  // The whole captured text is compared, so the start must write this one line and nothing else to
  // stderr.
  EXPECT_EQ(log, "ostrel: " + status.error + "\n");
  DestroyInstance(instance);
}

}  // namespace
}  // namespace ostrel::testing
