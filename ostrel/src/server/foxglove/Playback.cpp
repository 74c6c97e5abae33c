/*
 * Turns playback messages into bytes and back, handling integers byte by byte so that the host's
 * byte order does not matter. The encoders append fields in wire order. The decoder checks the
 * length before it reads the fixed head, then each field that can be wrong, so a request is
 * returned only when the whole frame passed. The playback serverInfo is made by editing the live
 * message's JSON.
 */
#include "server/foxglove/Playback.h"

#include <bit>
#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace ostrel::detail::server::foxglove {
namespace {

namespace json = boost::json;

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "the protocol's speed is an IEEE 754 float32");

// Fixed part of a playbackControlRequest: opcode, command, speed, had_seek, seek time and
// the request id's length.
constexpr std::size_t kRequestHeadBytes = 1 + 1 + 4 + 1 + 8 + 4;

// Lowest byte first: the 32-bit value 0x0102 is appended as 02 01 00 00.
template <typename Int>
void AppendLittleEndian(std::string& out, Int value) {
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// The caller must have checked that sizeof(Int) bytes exist from `at`, since the indexing is
// unchecked. The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the
// higher bytes.
template <typename Int>
Int ReadLittleEndian(std::string_view bytes, std::size_t at) {
  Int value = 0;
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    value |=
        static_cast<Int>(static_cast<Int>(static_cast<unsigned char>(bytes[at + i])) << (8 * i));
  }
  return value;
}

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

// 1'500'000'000 ns becomes sec 1 and nsec 500'000'000.
json::object SecondsAndNanos(std::uint64_t ns) {
  json::object time;
  time["sec"] = ns / kNsPerSecond;
  time["nsec"] = ns % kNsPerSecond;
  return time;
}

}  // namespace

std::string EncodeTime(std::uint64_t timestampNs) {
  std::string out;
  out.reserve(9);
  out.push_back(static_cast<char>(kTimeOpcode));
  AppendLittleEndian(out, timestampNs);
  return out;
}

std::string EncodePlaybackState(const PlaybackStateMessage& state) {
  std::string out;
  out.reserve(1 + 1 + 8 + 4 + 1 + 4 + state.requestId.size());
  out.push_back(static_cast<char>(kPlaybackStateOpcode));
  out.push_back(static_cast<char>(state.status));
  AppendLittleEndian(out, state.currentTimeNs);
  AppendLittleEndian(out, std::bit_cast<std::uint32_t>(state.speed));
  out.push_back(state.didSeek ? '\x01' : '\x00');
  AppendLittleEndian(out, static_cast<std::uint32_t>(state.requestId.size()));
  out.append(state.requestId);
  return out;
}

std::variant<PlaybackControlRequest, PlaybackRequestProblem> DecodePlaybackControlRequest(
    std::string_view frame) {
  const auto problem = [](std::string message) {
    return PlaybackRequestProblem{"playbackControlRequest: " + std::move(message)};
  };
  if (frame.empty() || static_cast<std::uint8_t>(frame[0]) != kPlaybackControlRequestOpcode) {
    return problem("not a playbackControlRequest (opcode 0x03)");
  }
  // The head is 19 bytes, so past this check the fixed offsets below (1, 2, 6, 7 and 15) can be
  // read without further tests.
  if (frame.size() < kRequestHeadBytes) {
    return problem(std::to_string(frame.size()) + " bytes; it needs at least " +
                   std::to_string(kRequestHeadBytes));
  }
  PlaybackControlRequest request;
  const auto command = static_cast<std::uint8_t>(frame[1]);
  if (command > 1) return problem("unknown command " + std::to_string(command));
  request.command = static_cast<PlaybackCommand>(command);
  request.speed = std::bit_cast<float>(ReadLittleEndian<std::uint32_t>(frame, 2));
  if (!std::isfinite(request.speed)) return problem("the speed is not a finite number");
  const auto hadSeek = static_cast<std::uint8_t>(frame[6]);
  if (hadSeek > 1) return problem("had_seek is " + std::to_string(hadSeek) + ", not 0 or 1");
  // The eight seek bytes are in the frame even when had_seek is 0; they are then ignored, and the
  // id's length stays at offset 15.
  if (hadSeek == 1) request.seekTimeNs = ReadLittleEndian<std::uint64_t>(frame, 7);
  const auto idLength = ReadLittleEndian<std::uint32_t>(frame, 15);
  // Subtracting cannot underflow after the size check above, whereas adding the head to a huge
  // idLength could wrap on a 32-bit size_t. A 24-byte frame leaves 5 bytes for the id, so a length
  // of 6 is refused.
  if (idLength > frame.size() - kRequestHeadBytes) {
    return problem("the request id's length " + std::to_string(idLength) +
                   " runs past the frame's end");
  }
  request.requestId.assign(frame.substr(kRequestHeadBytes, idLength));
  return request;
}

std::string EncodePlaybackServerInfo(const ServerInfo& info, DataTimeRange range) {
  // The live serverInfo, so that the two never differ but in what playback adds.
  json::value message = json::parse(EncodeServerInfo(info));
  json::object& object = message.as_object();
  // Both capabilities are appended before the object gets new keys, because inserting keys may
  // move its elements and invalidate this reference.
  json::array& capabilities = object["capabilities"].as_array();
  capabilities.emplace_back("time");
  capabilities.emplace_back("playbackControl");
  object["dataStartTime"] = SecondsAndNanos(range.startNs);
  object["dataEndTime"] = SecondsAndNanos(range.endNs);
  return json::serialize(message);
}

}  // namespace ostrel::detail::server::foxglove
