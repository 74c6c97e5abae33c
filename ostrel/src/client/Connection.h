#pragma once

// One WebSocket connection with deadlines, driven from the calling thread.
//
// A read is kept pending for as long as the connection is open; the I/O runs only inside
// the calls below, which run the connection's own io_context until their condition holds
// or their deadline passes. A deadline that passes while waiting for a message costs
// nothing (the read stays pending); one that passes while connecting or sending drops the
// connection, since a half-done handshake or frame cannot be resumed.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/client/Result.h"

namespace ostrel::client::detail {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = Clock::time_point;

  /// A message as received: its bytes, and whether it came in a binary frame.
  struct Message {
    std::string data;
    bool binary = false;
  };

  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Resolves `host`, connects and upgrades to WebSocket on /ws, offering `subprotocol`
  /// unless it is empty. Fails with kConnectFailed (its code naming the cause:
  /// "connection_refused", "host_not_found", "upgrade_refused", "network") or kTimeout.
  Result<void> Open(const std::string& host, std::uint16_t port, Deadline deadline,
                    std::string_view subprotocol = {});
  /// The subprotocol the server chose at the upgrade; empty when it named none.
  const std::string& Subprotocol() const noexcept;
  /// The kind of frame the encoding spoken uses (text unless told otherwise): a frame of
  /// the other kind ends the connection, naming it.
  void ExpectBinaryFrames(bool binary) noexcept;
  /// Sends one frame, text or binary. Fails with kClosed, or kTimeout (which drops the
  /// connection).
  Result<void> Send(const std::string& data, Deadline deadline, bool binary = false);
  /// Waits until a received message is queued. Returns false when the deadline passed or
  /// the connection closed with nothing queued.
  bool WaitForMessage(Deadline deadline);
  /// The oldest received message, if any.
  std::optional<Message> PopMessage();
  /// Sends a close frame and waits (until `deadline`) for the server's; then drops the
  /// connection. Messages already received stay queued.
  void Close(Deadline deadline);

  bool IsOpen() const noexcept;
  /// One line saying why the connection ended; empty while it is open.
  const std::string& EndReason() const noexcept;
  /// "host:port" as given to Open.
  const std::string& Peer() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ostrel::client::detail
