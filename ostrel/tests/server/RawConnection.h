#pragma once

// A plain TCP connection to 127.0.0.1 for sending bytes no well-behaved client would: raw
// WebSocket frames after a correct upgrade, broken requests, abrupt resets. Every call is
// bounded by kNetWait through socket timeouts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {

/// One WebSocket frame as raw bytes. Client frames are masked unless `masked` is false;
/// `declaredLength`, when set, replaces the true payload length in the header.
struct RawFrame {
  std::uint8_t opcode = 0x1;
  std::string payload;
  bool fin = true;
  bool rsv1 = false;
  bool masked = true;
  std::int64_t declaredLength = -1;
};
std::string EncodeFrame(const RawFrame& frame);

/// One frame the server sent, as read off the wire.
struct ServerFrame {
  std::uint8_t opcode = 0;
  std::string payload;
};

class RawConnection {
 public:
  explicit RawConnection(unsigned int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return m_fd >= 0; }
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
  void HalfClose();
  /// Ends the connection with a reset instead of an orderly close.
  void Reset();

 private:
  int m_fd = -1;
};

}  // namespace ostrel::testing
