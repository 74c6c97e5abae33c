// How many clients a server takes: all of them up to its limit, at most so many from one
// peer address, only as many as its open-file limit can serve, and a clean refusal for the
// next one while the clients it has go on as if nothing happened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/ServerOptions.h"
#include "testkit/ChildProcess.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

namespace json = boost::json;

// The headers of a WebSocket upgrade, for reading a refusal's body with HttpRequest.
const Headers kUpgrade{{"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};

class ClientLimit : public ::testing::Test {
 protected:
  void Start(std::size_t maxClients, std::size_t maxClientsPerPeer) {
    m_instance = CreateInstance();
    ServerOptions options;
    options.port = 0;
    options.updateRate = 0.01;
    options.limits.maxClients = maxClients;
    options.limits.maxClientsPerPeer = maxClientsPerPeer;
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    m_port = status.port;
  }
  void TearDown() override {
    if (m_instance != 0) DestroyInstance(m_instance);
  }

  /// A client from `source` whose hello has been read, or one that was refused.
  std::unique_ptr<WsClient> Connect(const std::string& source = "127.0.0.1") {
    ClientOptions options;
    options.sourceAddress = source;
    auto client = std::make_unique<WsClient>(m_port, options);
    if (client->Connected()) {
      const auto hello = client->Read();
      EXPECT_TRUE(hello && hello->at("op") == "hello");
    }
    return client;
  }

  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
};

TEST_F(ClientLimit, AFullServerRefusesNewcomersCleanlyWhileItsClientsGoOn) {
  constexpr std::size_t kMost = 6;
  Start(kMost, 0);
  Entry marker{GetEntry(m_instance, "sim/marker")};
  marker.SetDouble(0.0);
  std::vector<std::unique_ptr<WsClient>> clients;
  for (std::size_t i = 0; i < kMost; ++i) {
    clients.push_back(Connect());
    ASSERT_TRUE(clients.back()->Connected()) << "client " << i;
    const auto snapshot = clients.back()->Call(R"({"op":"subscribe","id":1,"prefix":"sim"})", 1);
    ASSERT_TRUE(snapshot && snapshot->at("op") == "snapshot");
  }

  // Breaking the guard (no check of the session count) admitted the seventh client.
  ::testing::internal::CaptureStderr();
  for (int knock = 0; knock < 20; ++knock) {
    const HttpResult refused = HttpRequest(m_port, "GET", "/ws", kUpgrade);
    ASSERT_EQ(refused.status, 503) << "knock " << knock;
    EXPECT_EQ(refused.body, "too many clients (6 connected); close one and try again\n");
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("ostrel: server: refused a client from 127.0.0.1:"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("6 clients connected, the most allowed (OSTREL_MAX_CLIENTS)"),
            std::string::npos)
      << errors;

  // Those inside never noticed: each gets the next change, and none was closed.
  marker.SetDouble(1.0);
  for (std::size_t i = 0; i < kMost; ++i) {
    const auto update = clients[i]->ReadOp("update");
    ASSERT_TRUE(update) << "client " << i << ": " << clients[i]->LastError();
    EXPECT_EQ(update->at("entries").as_array().at(0).at("value"), 1.0);
  }

  // Once one leaves, there is room again (the server notices the drop asynchronously).
  clients.pop_back();
  EXPECT_TRUE(testkit::WaitUntil(
      kNetWait, [&] { return Connect()->Connected(); }, std::chrono::milliseconds{20}));
}

TEST_F(ClientLimit, OnePeerAddressCannotTakeEveryPlace) {
  Start(10, 2);
  auto first = Connect("127.0.0.1");
  auto second = Connect("127.0.0.1");
  ASSERT_TRUE(first->Connected() && second->Connected());

  // Breaking the guard (no count per address) admitted the third client of 127.0.0.1.
  WsClient third{m_port};
  EXPECT_FALSE(third.Connected());
  EXPECT_EQ(third.RefusedStatus(), 503);
  const HttpResult refused = HttpRequest(m_port, "GET", "/ws", kUpgrade);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            "too many clients from 127.0.0.1 (2 connected, the most one address may have); "
            "close one and try again\n");

  // Another address still gets in, up to its own limit.
  auto other = Connect("127.0.0.2");
  EXPECT_TRUE(other->Connected());
  const json::object status = [&] {
    const HttpResult res = HttpGet(m_port, "/status");
    return json::parse(res.body).as_object();
  }();
  EXPECT_EQ(status.at("clients").as_array().size(), 3u);

  // A place of 127.0.0.1's that is given up can be taken again from there.
  first.reset();
  EXPECT_TRUE(testkit::WaitUntil(
      kNetWait, [&] { return Connect("127.0.0.1")->Connected(); }, std::chrono::milliseconds{20}));
}

TEST(ClientLimitOfTheProcess, AServerShortOfDescriptorsSaysSoAndServesWhatItCan) {
  // The shell's limit is the child's, soft and hard: 96 descriptors leave room for 16
  // clients beside the process's own.
  std::string error;
  auto child = korvane::testing::ChildProcess::Start(
      {"/bin/sh", "-c", "ulimit -n 96 && exec \"$0\" --until-killed", OSTREL_PROTOCOL_TEST_SERVER},
      true, error, {{"OSTREL_MAX_CLIENTS", "1000"}, {"OSTREL_MAX_CLIENTS_PER_PEER", "0"}});
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(child->WaitForOutput("\n", kNetWait)) << child->Errors();
  const unsigned int port = static_cast<unsigned int>(std::stoul(child->Output()));

  // Breaking the guard (the limit left as given) announced 1000 and let the 17th in.
  const auto line = child->WaitForErrorLine("ostrel: server: room for only", kNetWait);
  ASSERT_TRUE(line) << child->Errors();
  EXPECT_EQ(*line,
            "ostrel: server: room for only 16 of the 1000 clients allowed: this process may open "
            "96 files and they need 2064; clients beyond that are refused (raise the limit with "
            "ulimit -n 2064, or lower OSTREL_MAX_CLIENTS)");
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<WsClient>(port));
    ASSERT_TRUE(clients.back()->Connected()) << "client " << i;
    const auto hello = clients.back()->Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->at("limits").at("max_clients"), 16);
  }
  WsClient refused{port};
  EXPECT_FALSE(refused.Connected());
  EXPECT_EQ(refused.RefusedStatus(), 503);
  // The clients in are served all the same.
  for (auto& client : clients) {
    const auto pong = client->Call(R"({"op":"ping","id":5})", 5);
    EXPECT_TRUE(pong && pong->at("op") == "pong");
  }
}

}  // namespace
}  // namespace ostrel::testing
