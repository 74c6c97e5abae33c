#pragma once

// A plain TCP connection to 127.0.0.1 for sending bytes no well-behaved client would: raw
// WebSocket frames after a correct upgrade, broken requests, abrupt resets. testkit's raw
// socket and frames, with every call bounded by kNetWait without progress.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/RawSocket.h"
#include "testkit/WebSocketFrames.h"

namespace ostrel::testing {

/// One WebSocket frame as raw bytes (testkit::RawFrame): client frames are masked unless
/// `masked` is false; `declaredLength`, when set, replaces the true payload length.
using testkit::EncodeFrame;
using testkit::RawFrame;

/// One frame the server sent, as read off the wire.
using ServerFrame = testkit::Frame;

class RawConnection {
 public:
  explicit RawConnection(unsigned int port);

  bool Connected() const { return m_socket.Connected(); }
  /// Sends all of `bytes`; false on failure or timeout.
  bool Write(std::string_view bytes);
  /// Sends a correct upgrade request to /ws, offering `subprotocol` if one is given, and
  /// reads the answer's head; true on 101.
  bool Upgrade(std::string_view subprotocol = {});
  /// Reads until the peer ends the connection or kNetWait passes; returns what came.
  std::string ReadToEnd();
  /// Reads the server's frames until a close frame has come whole (true), or the
  /// connection ends or kNetWait passes (false).
  bool ReadUntilClose();
  /// Reads the server's frames until a close frame has come whole (then the last one
  /// returned), `most` frames have come, or the connection ends or kNetWait passes;
  /// returns those that came whole.
  std::vector<ServerFrame> ReadFrames(std::size_t most = SIZE_MAX);
  /// Shuts down the sending side only (a half-close).
  void HalfClose() { m_socket.ShutdownWrite(); }
  /// Ends the connection with a reset instead of an orderly close.
  void Reset() { m_socket.Reset(); }

 private:
  testkit::RawSocket m_socket;
  /// Bytes read but not yet returned: what followed the upgrade's head, or a frame's rest.
  std::string m_pending;
};

}  // namespace ostrel::testing
