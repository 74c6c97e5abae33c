#pragma once

// The Foxglove WebSocket messages of a server that plays a recording: the binary time (0x02)
// and playbackState (0x05) messages it sends, the binary playbackControlRequest (0x03) it
// reads, and its serverInfo with the time and playbackControl capabilities and the data's
// time range. Integers little-endian, the speed an IEEE 754 float32. Pure functions, so
// every byte can be tested.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/foxglove/Messages.h"

namespace ostrel::detail::server::foxglove {

inline constexpr std::uint8_t kTimeOpcode = 0x02;
inline constexpr std::uint8_t kPlaybackControlRequestOpcode = 0x03;
inline constexpr std::uint8_t kPlaybackStateOpcode = 0x05;

/// The status byte of a playbackState message.
enum class PlaybackStatusByte : std::uint8_t {
  kPlaying = 0,
  kPaused = 1,
  kBuffering = 2,
  kEnded = 3
};

/// The time message: opcode 0x02, the timestamp in nanoseconds (u64).
std::string EncodeTime(std::uint64_t timestampNs);

struct PlaybackStateMessage {
  PlaybackStatusByte status = PlaybackStatusByte::kPaused;
  std::uint64_t currentTimeNs = 0;
  float speed = 1.0F;
  bool didSeek = false;
  /// The request answered; empty when playback changed by itself (Ended at the end).
  std::string_view requestId;
};

/// The playbackState message: opcode 0x05, status (u8), current time (u64), speed (f32),
/// did_seek (u8), the request id's length (u32) and its bytes.
std::string EncodePlaybackState(const PlaybackStateMessage& state);

enum class PlaybackCommand : std::uint8_t { kPlay = 0, kPause = 1 };

struct PlaybackControlRequest {
  PlaybackCommand command = PlaybackCommand::kPlay;
  float speed = 1.0F;
  /// Where to seek; nullopt when the request has no seek.
  std::optional<std::uint64_t> seekTimeNs;
  std::string requestId;
};

/// Why a frame is no valid playbackControlRequest: one line for a status message.
struct PlaybackRequestProblem {
  std::string message;
};

/// Reads a binary frame: opcode 0x03, command (u8), speed (f32), had_seek (u8), seek time
/// (u64), the request id's length (u32) and its bytes. Refuses a frame that is short, has
/// another opcode, an unknown command, a had_seek other than 0 or 1, a non-finite speed, or
/// a request id longer than the frame. Bytes after the request id are ignored, so that
/// fields a later protocol version adds there do not break requests.
std::variant<PlaybackControlRequest, PlaybackRequestProblem> DecodePlaybackControlRequest(
    std::string_view frame);

/// The log times of a recording's first and last messages, in nanoseconds.
struct DataTimeRange {
  std::uint64_t startNs = 0;
  std::uint64_t endNs = 0;
};

/// serverInfo for a replay: EncodeServerInfo's message with the capabilities time and
/// playbackControl added, and dataStartTime and dataEndTime as {"sec": ..., "nsec": ...}.
std::string EncodePlaybackServerInfo(const ServerInfo& info, DataTimeRange range);

}  // namespace ostrel::detail::server::foxglove
