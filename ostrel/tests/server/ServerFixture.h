#pragma once

// A fresh instance with its server on an ephemeral loopback port, per test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "TestClient.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "testkit/ScratchFolder.h"

namespace ostrel::testing {

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_instance = CreateInstance();
    ASSERT_NE(m_instance, 0u);
    StartServer(m_instance, "", "", 0);
    // Port 0 lets the system pick a free port, so the real number is known only from the status
    // after the start.
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    ASSERT_NE(status.port, 0u);
    m_port = status.port;
  }
  void TearDown() override { DestroyInstance(m_instance); }

  InstanceHandle instance() const { return m_instance; }
  unsigned int port() const { return m_port; }

  /// A connected client whose hello has been read.
  std::unique_ptr<WsClient> Connect(ClientOptions options = {}) {
    auto client = std::make_unique<WsClient>(m_port, std::move(options));
    EXPECT_TRUE(client->Connected()) << "refused with HTTP " << client->RefusedStatus();
    // Reading the hello here keeps a test's first Read from returning it in place of the reply it
    // expects.
    const auto hello = client->Read();
    EXPECT_TRUE(hello && hello->at("op") == "hello");
    if (hello) m_lastHello = *hello;
    return client;
  }
  const boost::json::object& LastHello() const { return m_lastHello; }

  std::unique_ptr<WsClient> ConnectFoxglove() { return testing::ConnectFoxglove(m_port); }

  /// Starts the server again with a persistence file of its own, so that clients' persistent
  /// marks are kept (a server without one refuses them); on another ephemeral port.
  void KeepPersistentEntries() {
    ServerOptions options;
    options.port = 0;
    options.persistFilename = m_folder / "ostrel.ini";
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    m_port = status.port;
  }

  /// Subscribes and returns the snapshot.
  boost::json::object Subscribe(WsClient& client, std::string_view prefix, std::int64_t id) {
    // The prefix goes into the JSON text as it is, so it must hold no quote or backslash. Prefix
    // sim with id 1 gives {"op":"subscribe","id":1,"prefix":"sim"}.
    const std::string request = R"({"op":"subscribe","id":)" + std::to_string(id) +
                                R"(,"prefix":")" + std::string{prefix} + "\"}";
    const auto reply = client.Call(request, id);
    EXPECT_TRUE(reply && reply->at("op") == "snapshot");
    // Without a reply the test is already marked failed, but it runs on with an empty object, on
    // which at() throws.
    return reply ? *reply : boost::json::object{};
  }

  /// The tree as a comparable text: path, type, value and listener flags of every entry.
  std::string TreeText() const {
    std::string out;
    for (const EntryInfo& e : GetEntryInfo(m_instance, "")) {
      out += e.name + " " + std::string{TypeName(e.type)} + " ";
      if (e.value) {
        // std::to_string on the double itself prints six decimals, so 1e-9 would read as 0.000000;
        // the text takes the result of Bits instead.
        if (e.value->IsDouble()) out += std::to_string(Bits(e.value->GetDouble()));
        if (e.value->IsBoolean()) out += e.value->GetBoolean() ? "true" : "false";
        if (e.value->IsString()) out += e.value->GetString();
      }
      out += " " + std::to_string(e.listenerFlags) + "\n";
    }
    return out;
  }

  /// GET /status, parsed.
  boost::json::object Status() const {
    const HttpResult res = HttpGet(m_port, "/status");
    EXPECT_EQ(res.status, 200);
    boost::system::error_code ec;
    // The overload with an error code doesn't throw on a bad body: the failure is reported with
    // the body's text and the caller gets an empty object.
    boost::json::value doc = boost::json::parse(res.body, ec);
    EXPECT_FALSE(ec) << res.body;
    return doc.is_object() ? doc.get_object() : boost::json::object{};
  }

 private:
  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
  boost::json::object m_lastHello;
  korvane::testing::ScratchFolder m_folder{"ostrel-server"};
};

/// The entries of an update or snapshot message by path.
inline const boost::json::object* FindEntryIn(const boost::json::object& msg,
                                              std::string_view path) {
  // The result points into msg and is valid only as long as msg lives unchanged. Null covers both
  // a message without an entries array and a path that isn't in it; with duplicates the first one
  // wins.
  const boost::json::value* entries = msg.if_contains("entries");
  if (entries == nullptr || !entries->is_array()) return nullptr;
  for (const auto& e : entries->get_array()) {
    if (!e.is_object()) continue;
    const boost::json::value* p = e.get_object().if_contains("path");
    if (p != nullptr && p->is_string() && p->get_string() == path) return &e.get_object();
  }
  return nullptr;
}

}  // namespace ostrel::testing
