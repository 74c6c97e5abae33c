#pragma once

// The messages a Foxglove WebSocket client receives: JSON text messages, and the binary
// messageData frame. Pure functions of their arguments, so every byte can be tested.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/ChannelCatalog.h"
#include "ostrel/Value.h"

namespace ostrel::detail::server::foxglove {

// The tree's mapping to channels is the channels room's, shared with the recorders.
using channels::Channel;

/// Levels of a status message.
enum class StatusLevel { kInfo = 0, kWarning = 1, kError = 2 };

/// advertise, unadvertise and parameterValues messages are split past this size.
inline constexpr std::size_t kSplitBytes = 65536;

/// The text of a status that Foxglove clients recognise as "this client is too slow".
inline constexpr std::string_view kSendBufferLimitText = "Send buffer limit reached";
inline constexpr std::string_view kSendBufferStatusId = "send-buffer";

struct ServerInfo {
  std::string_view name;
  std::string_view sessionId;
  int protocolVersion = 0;
  double updateRate = 0.0;
};
/// The first message: capabilities parameters and parametersSubscribe only.
std::string EncodeServerInfo(const ServerInfo& info);

/// advertise messages listing `channels`, split at about kSplitBytes.
std::vector<std::string> EncodeAdvertise(const std::vector<const Channel*>& channels);
std::string EncodeUnadvertise(const std::vector<std::uint32_t>& channelIds);

std::string EncodeStatus(StatusLevel level, std::string_view message,
                         std::optional<std::string_view> id = std::nullopt);
std::string EncodeRemoveStatus(std::string_view id);

/// The binary messageData frame: opcode 1, the subscription id (u32) and the timestamp in
/// nanoseconds (u64), both little-endian, then the payload.
std::string EncodeMessageData(std::uint32_t subscriptionId, std::uint64_t timestampNs,
                              std::string_view payload);
/// Writes `timestampNs` into a messageData frame made by EncodeMessageData.
void StampMessageData(std::string& frame, std::uint64_t timestampNs);

/// Appends one parameter: a finite double as {"name","value","type":"float64"} (the type
/// always given, since JavaScript cannot tell 1.0 from 1), a non-finite one as its string
/// without a type, booleans and strings without a type.
void AppendParameter(std::string& out, std::string_view name, const Value& value);
/// AppendParameter's text on its own, to be shared by the clients it goes to.
std::string EncodeParameter(std::string_view name, const Value& value);

/// Collects parameterValues messages, split at about kSplitBytes; each carries `id` when
/// one is given.
class ParameterValuesBuilder {
 public:
  explicit ParameterValuesBuilder(std::optional<std::string> id = std::nullopt)
      : m_id{std::move(id)} {}

  void Add(std::string_view name, const Value& value);
  /// Adds one parameter from its EncodeParameter text; the same bytes as Add.
  void AddEncoded(std::string_view parameter);
  /// The messages; a request with an id and nothing to list still gets one (empty) answer.
  std::vector<std::string> Finish();

 private:
  void Open();
  void Close();

  std::optional<std::string> m_id;
  std::string m_current;
  std::vector<std::string> m_done;
};

}  // namespace ostrel::detail::server::foxglove
