#pragma once

// A small WebSocket and HTTP client for the server's tests: synchronous calls, each bounded
// by a timeout so that a server that hangs fails the test instead of stalling it. Loopback
// (127.0.0.1, from any address of 127.0.0.0/8) only. It speaks WebSocket itself, on
// testkit's raw socket and frames (as a browser would: masked frames, pongs to pings, the
// closing handshake answered, messages put together from their fragments, text checked to be
// UTF-8), so that the many files of the server's tests that include it need none of Beast's
// headers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "testkit/RawSocket.h"

namespace ostrel::testing {

/// The longest any single network step of a test may take.
inline constexpr std::chrono::milliseconds kNetWait{10000};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
  int status = 0;  // 0 when no answer came
  std::string contentType;
  std::string body;
};

/// Sends one HTTP request to 127.0.0.1:port and reads the answer. `host` is the Host header
/// ("" sends none).
HttpResult HttpRequest(unsigned int port, std::string_view method, std::string_view target,
                       const Headers& headers = {}, std::optional<std::string> host = {});
inline HttpResult HttpGet(unsigned int port, std::string_view target, const Headers& headers = {}) {
  return HttpRequest(port, "GET", target, headers);
}

struct ClientOptions {
  std::string target = "/ws";
  Headers headers;
  /// Receive buffer size for the socket (0: the system's default); a small one makes a
  /// client that does not read fall behind sooner.
  int receiveBuffer = 0;
  /// The loopback address the client connects from (127.0.0.0/8 all reach the server);
  /// empty: the system's choice.
  std::string sourceAddress;
};

class WsClient {
 public:
  /// Connects to 127.0.0.1:port and upgrades. Check Connected(); on a refused upgrade,
  /// RefusedStatus() is the HTTP status of the answer.
  explicit WsClient(unsigned int port, ClientOptions options = {});
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  bool Connected() const { return m_connected; }
  int RefusedStatus() const { return m_refusedStatus; }

  /// Sends one text (or binary) message; false when it could not be sent in time.
  bool Send(std::string_view text);
  bool SendBinary(std::string_view data);

  /// The next message as text; nullopt on timeout or when the connection ended (then
  /// CloseCode() tells the close code the server sent, if any).
  std::optional<std::string> ReadText(std::chrono::milliseconds timeout = kNetWait);
  /// The next message parsed as JSON (an object), with a failed expectation if it is not.
  std::optional<boost::json::object> Read(std::chrono::milliseconds timeout = kNetWait);
  /// Reads until a message whose "op" is `op`, dropping the others (updates, say).
  std::optional<boost::json::object> ReadOp(std::string_view op,
                                            std::chrono::milliseconds timeout = kNetWait);
  /// Sends `request` and reads until the reply carrying `"id": id`.
  std::optional<boost::json::object> Call(std::string_view request, std::int64_t id);

  /// The close code received, 0 if none.
  int CloseCode() const { return m_closeCode; }
  std::string CloseReason() const { return m_closeReason; }
  /// How the last read ended, for failure messages.
  std::string LastError() const { return m_lastError; }
  /// Closes the connection at once, without a closing handshake.
  void Drop();

 private:
  /// Reads until a message whose field `key` satisfies `matches`, dropping the others.
  std::optional<boost::json::object> ReadUntil(
      std::string_view key, const std::function<bool(const boost::json::value&)>& matches,
      std::chrono::milliseconds timeout);
  /// Sends one masked frame; false when it could not be sent in time.
  bool SendFrame(std::uint8_t opcode, std::string_view payload);
  /// Ends the connection after a read that failed, saying why.
  std::optional<std::string> Ended(std::string why);

  testkit::RawSocket m_socket;
  /// What was read and not yet taken as whole frames.
  std::string m_pending;
  bool m_connected = false;
  int m_refusedStatus = 0;
  int m_closeCode = 0;
  std::string m_closeReason;
  std::string m_lastError;
};

/// A client of the Foxglove endpoint on 127.0.0.1:port (the upgrade of "/" with its
/// subprotocol), with a failed expectation if it is refused.
std::unique_ptr<WsClient> ConnectFoxglove(unsigned int port);

/// The JSON text of a double as a test writes it in a request: shortest round-trip form,
/// or the strings for the non-finite values.
std::string DoubleLiteral(double value);

/// The bit pattern of a double, for exact comparisons (NaN included).
std::uint64_t Bits(double value);

}  // namespace ostrel::testing
