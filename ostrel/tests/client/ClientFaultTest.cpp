// The client against servers that misbehave: silent, refusing, speaking another protocol,
// answering late, or sending frames the protocol never uses.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "ScriptedServer.h"
#include "ostrel/client/Client.h"

namespace ostrel::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::AcceptWithHello;
using test_support::ReadText;
using test_support::ScriptedServer;
using test_support::Socket;
using test_support::WriteText;
namespace net = boost::asio;

TEST(ClientFaults, SilentServerTimesOutTheConnect) {
  // A listening socket that never accepts: TCP connects, the upgrade gets no answer.
  net::io_context ioc;
  // Port 0 lets the system pick a free port, which is read back below. The system completes TCP
  // connections for a listening socket by itself, so the client gets past connecting and then
  // waits for a reply that does not come.
  net::ip::tcp::acceptor acceptor{ioc, {net::ip::make_address("127.0.0.1"), 0}};
  Client client;
  const auto start = Clock::now();
  auto hello = client.Connect("127.0.0.1", acceptor.local_endpoint().port(), 200ms);
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().kind, ErrorKind::kTimeout) << hello.error().message;
  // The bound is far above the 200ms asked for, so a slow machine passes while a connect that
  // ignores its timeout fails.
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientFaults, RefusedUpgradeReportsTheStatusAndBody) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    // The request is read whole before the answer goes out. Closing a socket with unread input can
    // reset the connection, and the client could then lose the response.
    co_await boost::beast::http::async_read(socket, buffer, request, net::use_awaitable);
    // The length of 39 covers the body with its final newline. It has to be changed together with
    // the text, or the client would wait for missing bytes or cut the message short.
    const std::string response =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 39\r\n"
        "Connection: close\r\n\r\ntoo many clients (64); try again later\n";
    co_await net::async_write(socket, net::buffer(response), net::use_awaitable);
  }};
  Client client;
  auto hello = client.Connect("127.0.0.1", server.port(), 5s);
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().kind, ErrorKind::kConnectFailed);
  EXPECT_EQ(hello.error().code, "upgrade_refused");
  // The message joins the HTTP status and the body, so the user learns the server's own reason and
  // not just that the upgrade failed.
  EXPECT_NE(hello.error().message.find("HTTP 503: too many clients (64)"), std::string::npos)
      << hello.error().message;
}

TEST(ClientFaults, HelloOfAnotherProtocolVersionIsRefused) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    test_support::WebSocket ws{std::move(socket)};
    co_await ws.async_accept(net::use_awaitable);
    // The WebSocket upgrade succeeds and the greeting is valid JSON; the number 2 is what the
    // client objects to. The error is therefore of kind kProtocol and not kConnectFailed.
    co_await WriteText(ws, R"({"op":"hello","protocol":2,"server":"ostrel/9"})");
    co_await ReadText(ws);  // holds the connection until the client closes it
  }};
  Client client;
  auto hello = client.Connect("127.0.0.1", server.port(), 5s);
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().kind, ErrorKind::kProtocol);
  EXPECT_NE(hello.error().message.find("protocol 2"), std::string::npos) << hello.error().message;
}

TEST(ClientFaults, LateRepliesAreDroppedAndUpdatesKeptWhileWaiting) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    auto ws = co_await AcceptWithHello(std::move(socket));
    co_await ReadText(ws);  // ping 1: left unanswered until after the client gave up
    co_await ReadText(ws);  // ping 2
    // This answer to ping 1 arrives while the client waits for ping 2. It has to be recognised by
    // its id and dropped, or the second ping would be answered by the wrong reply.
    co_await WriteText(ws, R"({"op":"pong","id":1})");
    co_await WriteText(ws, R"({"op":"update","entries":[{"path":"a","type":"double","value":4}]})");
    co_await WriteText(ws, R"({"op":"pong","id":2})");
    co_await ReadText(ws);
  }};
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5s).ok());
  // The server stays quiet until a second request comes, so this wait runs out whatever the speed
  // of the machine. Giving up on one request leaves the connection open for the next.
  auto first = client.Ping(100ms);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind, ErrorKind::kTimeout);
  EXPECT_TRUE(client.IsConnected());

  auto second = client.Ping(5s);
  ASSERT_TRUE(second.ok()) << second.error().message;
  // The update came in between the two pongs, while Ping was reading. With a wait of 0ms it has to
  // be there already, so Ping must have kept it.
  auto update = client.NextUpdate(0ms);
  ASSERT_TRUE(update.ok()) << update.error().message;
  ASSERT_EQ(update->size(), 1u);
  EXPECT_EQ(update->front().path, "a");
  EXPECT_EQ(update->front().value->GetDouble(), 4.0);
}

TEST(ClientFaults, ReceivedUpdatesAreTakenUpToTheReplyAndNoFurther) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    auto ws = co_await AcceptWithHello(std::move(socket));
    co_await ReadText(ws);  // the set
    // One burst: the update before the ack and the one after reach the client together.
    co_await WriteText(ws, R"({"op":"update","entries":[{"path":"a","type":"double","value":1}]})");
    // The set is the first request on this connection, so its id is 1. This reply marks the
    // border: the update before it is handed over by TakeReceivedUpdates, and the one after it is
    // left for NextUpdate.
    co_await WriteText(ws, R"({"op":"ack","id":1})");
    co_await WriteText(ws, R"({"op":"update","entries":[{"path":"a","type":"double","value":2}]})");
    // Returning from the script would destroy ws and with it the connection. This read keeps it
    // open while the client checks its updates.
    co_await ReadText(ws);
  }};
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5s).ok());
  ASSERT_TRUE(client.Set("a", *Value::MakeDouble(3.0), 5s).ok());
  const auto before = client.TakeReceivedUpdates();
  // The outer list has one item for each update message and the inner one has the entries of that
  // message, so both sizes are checked.
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(before.front().size(), 1u);
  EXPECT_EQ(before.front().front().value->GetDouble(), 1.0);
  // Taking empties the store. It also shows that the update with value 2 was not slipped in behind
  // the ack.
  EXPECT_TRUE(client.TakeReceivedUpdates().empty()) << "taken twice";
  auto after = client.NextUpdate(5s);
  ASSERT_TRUE(after.ok()) << after.error().message;
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().value->GetDouble(), 2.0);
}

TEST(ClientFaults, ErrorWithoutIdAnswersTheRequestInFlight) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    auto ws = co_await AcceptWithHello(std::move(socket));
    co_await ReadText(ws);
    // A server that cannot parse a request cannot know its id, so the error carries none. The
    // client has a single request waiting and takes the error as its answer; otherwise Get would
    // wait out its 5s.
    co_await WriteText(ws, R"({"op":"error","code":"bad_json","message":"not JSON at 1:1"})");
    co_await ReadText(ws);
  }};
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5s).ok());
  auto get = client.Get("a", 5s);
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().kind, ErrorKind::kServer);
  EXPECT_EQ(get.error().code, "bad_json");
  EXPECT_EQ(get.error().message, "not JSON at 1:1");
}

TEST(ClientFaults, BinaryFrameEndsTheConnection) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    auto ws = co_await AcceptWithHello(std::move(socket));
    // From here on ws sends its messages as binary frames, while the greeting before it went out
    // as text.
    ws.binary(true);
    const char bytes[] = {1, 2, 3};
    co_await ws.async_write(net::buffer(bytes), net::use_awaitable);
    co_await ReadText(ws);
  }};
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5s).ok());
  auto update = client.NextUpdate(5s);
  ASSERT_FALSE(update.ok());
  // The script still holds the connection open at this point, so it is the client that ends it on
  // seeing the frame.
  EXPECT_EQ(update.error().kind, ErrorKind::kClosed);
  EXPECT_NE(update.error().message.find("binary"), std::string::npos) << update.error().message;
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientFaults, CloseWithAReasonIsReported) {
  ScriptedServer server{[](Socket socket) -> net::awaitable<void> {
    auto ws = co_await AcceptWithHello(std::move(socket));
    // policy_error is close code 1008. The client's message shows the code and the reason together
    // in parentheses, which the check below looks for.
    co_await ws.async_close({boost::beast::websocket::close_code::policy_error,
                             "too slow: updates pending beyond limit"},
                            net::use_awaitable);
  }};
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5s).ok());
  auto update = client.NextUpdate(5s);
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().kind, ErrorKind::kClosed);
  EXPECT_NE(update.error().message.find("(1008 too slow: updates pending beyond limit)"),
            std::string::npos)
      << update.error().message;
}

}  // namespace
}  // namespace ostrel::client
