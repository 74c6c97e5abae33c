#pragma once

// A synchronous client of the Ostrel protocol: one WebSocket connection to a table server.
//
// Every call that waits takes a timeout and returns a Result; nothing throws. The client
// does its I/O only inside its calls, on the calling thread: a server's updates are read
// (and queued for NextUpdate) while any call waits, so a client that subscribes should
// keep calling NextUpdate. A Client is not thread-safe: use one from one thread at a time
// (one client per thread when several are needed).
//
// Example:
//   ostrel::client::Client c;
//   if (auto hello = c.Connect("127.0.0.1", 1735, 2s); !hello) { report(hello.error()); }
//   auto snapshot = c.Subscribe("sim", 2s);
//   while (auto update = c.NextUpdate(1s)) { for (auto& e : *update) show(e); }

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Value.h"
#include "ostrel/client/Export.h"
#include "ostrel/client/Result.h"

namespace ostrel::client {

/// How long a call may wait.
using Timeout = std::chrono::milliseconds;

/// The server's limits, as its hello states them.
struct ServerLimits {
  std::size_t maxMessageBytes = 0;
  std::size_t maxEntries = 0;
  std::size_t maxSubscriptions = 0;
  std::size_t maxClients = 0;
};

/// What the server says right after the connection is made.
struct HelloInfo {
  int protocol = 0;
  /// The server's name and version, e.g. "ostrel/0.1.0".
  std::string server;
  std::uint64_t clientId = 0;
  /// The shortest interval, in seconds, between two updates the server sends this client.
  double updateRate = 0.0;
  /// The value types the server knows, e.g. {"boolean", "double", "string"}.
  std::vector<std::string> types;
  ServerLimits limits;
};

/// How the messages of a connection are written: the compact encoding (binary, each path
/// sent once) or JSON text.
enum class Encoding { kCompact, kJson };

/// One entry and its value as the server reported it.
struct EntryValue {
  std::string path;
  OSTREL_Type type = OSTREL_UNASSIGNED;
  /// Never null in what the client returns.
  std::shared_ptr<Value> value;
  /// Whether a write to the entry reaches someone. Always known in snapshots and replies
  /// to Get; in updates only for entries that are new since the snapshot.
  std::optional<bool> writable;
  /// Whether the entry is marked persistent: the server keeps it across restarts.
  bool persistent = false;
};

class OSTREL_CLIENT_API Client final {
 public:
  Client();
  /// Closes the connection politely when it is still open (waiting at most half a second).
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Connects to the server at `host`:`port`, upgrades to WebSocket on /ws asking for
  /// `encoding`, and waits for the server's hello. A server that does not offer the compact
  /// encoding answers in JSON, which the client then speaks (Encoding() tells). A client
  /// already connected is closed first.
  /// Fails with kConnectFailed (refused, unknown host, upgrade refused), kTimeout or
  /// kProtocol (the server's first message is not a valid hello).
  Result<HelloInfo> Connect(std::string_view host, std::uint16_t port, Timeout timeout,
                            Encoding encoding = Encoding::kCompact);
  /// The encoding of the current or last connection.
  ostrel::client::Encoding CurrentEncoding() const noexcept;

  /// Whether the connection is open (as far as this client has seen).
  bool IsConnected() const noexcept;
  /// The hello of the current or last connection; empty before the first Connect.
  const HelloInfo& Hello() const noexcept;
  /// "host:port" of the current or last connection, for messages.
  const std::string& Peer() const noexcept;

  /// Subscribes to every entry under `prefix` ("" for all, whole names only) and returns
  /// the snapshot, sorted by path. Updates for the prefix follow through NextUpdate.
  /// Fails with kServer (e.g. "too_many_subscriptions"), kTimeout, kClosed or kProtocol.
  Result<std::vector<EntryValue>> Subscribe(std::string_view prefix, Timeout timeout);
  /// Ends a subscription made with the same prefix.
  Result<void> Unsubscribe(std::string_view prefix, Timeout timeout);

  /// The entries of the next update message: an update already received, or the first to
  /// arrive within `timeout`. Fails with kTimeout when none arrives in time, and with
  /// kClosed once the connection is closed and every received update has been returned.
  Result<std::vector<EntryValue>> NextUpdate(Timeout timeout);

  /// Takes the updates received and not yet returned by NextUpdate, without reading any
  /// further: exactly those that arrived before the reply to the last request. A caller
  /// that writes and then watches what becomes of its write drops with them what its
  /// subscription reported before the write was stored.
  std::vector<std::vector<EntryValue>> TakeReceivedUpdates();

  /// Sets the entry at `path` to `value` (of the value's type), creating it when it does
  /// not exist. Fails with kServer and the server's code: "type_mismatch", "bad_value",
  /// "bad_path", "too_many_entries"...; with kInvalidArgument for a value that is not
  /// boolean, double or string. A string that is not valid UTF-8 is sent repaired (each
  /// maximal subpart of a bad sequence as U+FFFD), as the table would hold it; a path that
  /// is not, here and in every call that names one, fails with kInvalidArgument, "bad_path".
  Result<void> Set(std::string_view path, const Value& value, Timeout timeout);
  /// As Set, and marks the entry persistent or not in the same step (only when the value
  /// is taken).
  Result<void> Set(std::string_view path, const Value& value, bool persistent, Timeout timeout);
  /// Marks the entry at `path` persistent or not, leaving its value as it is. Fails with
  /// kServer, code "unknown_path", when there is no such entry with a value.
  Result<void> SetPersistent(std::string_view path, bool persistent, Timeout timeout);

  /// The current value of the entry at `path`. Fails with kServer, code "unknown_path",
  /// when there is no such entry.
  Result<EntryValue> Get(std::string_view path, Timeout timeout);

  /// Sends a ping and returns how long the pong took to arrive.
  Result<std::chrono::nanoseconds> Ping(Timeout timeout);

  /// Closes the connection (a WebSocket close, waiting at most `timeout` for the server's
  /// answer). Received updates stay readable through NextUpdate. No-op when not connected.
  void Close(Timeout timeout = std::chrono::milliseconds{500});

 private:
  struct Impl;
  /// The set request, with the persistent flag when given.
  Result<void> SetValue(std::string_view path, const Value& value, std::optional<bool> persistent,
                        Timeout timeout);

  std::unique_ptr<Impl> m_impl;
};

}  // namespace ostrel::client
