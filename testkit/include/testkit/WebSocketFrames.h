#pragma once

// WebSocket as a raw client writes and reads it (RFC 6455): frames of every shape, correct
// or not, the server's frames taken off a byte buffer, and the upgrade of a RawSocket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "testkit/RawSocket.h"

namespace testkit {

inline constexpr std::uint8_t kOpContinuation = 0x0;
inline constexpr std::uint8_t kOpText = 0x1;
inline constexpr std::uint8_t kOpBinary = 0x2;
inline constexpr std::uint8_t kOpClose = 0x8;
inline constexpr std::uint8_t kOpPing = 0x9;
inline constexpr std::uint8_t kOpPong = 0xA;

/// One frame as raw bytes. A client's frames are masked unless `masked` is false;
/// `declaredLength`, when set, replaces the true payload length in the header.
struct RawFrame {
  std::uint8_t opcode = kOpText;
  std::string payload;
  bool fin = true;
  bool rsv1 = false;
  bool masked = true;
  std::int64_t declaredLength = -1;
};
std::string EncodeFrame(const RawFrame& frame);

/// A masked close frame with status 1000, as a client ends a session.
std::string NormalCloseFrame();

/// One whole frame as read, its payload unmasked.
struct Frame {
  std::uint8_t opcode = 0;
  std::string payload;
  /// Whether it ends its message (a fragmented message continues with opcode 0).
  bool fin = true;
};
/// Takes the first whole frame off the front of `buffer`; nullopt while it is incomplete.
std::optional<Frame> TakeFrame(std::string& buffer);

/// How the server answered an upgrade request.
struct Upgrade {
  /// Whether the answer was 101.
  bool accepted = false;
  /// The answer's status line and headers, or what came before the connection ended.
  std::string head;
  /// What came after the head: the server's first frames.
  std::string rest;
};
/// Sends a correct upgrade request to /ws (offering `subprotocol` if one is given) and
/// reads the answer's head, until `deadline` at the latest.
Upgrade UpgradeToWebSocket(RawSocket& socket, Clock::time_point deadline,
                           std::string_view subprotocol = {});

}  // namespace testkit
