#pragma once

// Decoding what a Foxglove WebSocket client sends (JSON text messages). Pure: a message
// either decodes into a request or into a problem to report in a status message; nothing
// here ever closes a connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/foxglove/Messages.h"

namespace ostrel::detail::server::foxglove {

enum class ClientOp {
  kSubscribe,
  kUnsubscribe,
  kGetParameters,
  kSetParameters,
  kSubscribeParameterUpdates,
  kUnsubscribeParameterUpdates,
};

struct SubscriptionRequest {
  std::uint32_t id = 0;
  std::uint32_t channelId = 0;
};

/// A parameter value as the client wrote it.
struct GivenValue {
  /// kOutOfRange: a number no double can hold; `text` says why.
  enum class Kind { kMissing, kNumber, kOutOfRange, kBoolean, kString, kArray, kObject, kNull };
  Kind kind = Kind::kMissing;
  double number = 0.0;
  bool boolean = false;
  std::string text;
};

struct ParameterSetting {
  std::string name;
  GivenValue value;
  /// The optional "type" hint: "float64", "float64_array" or "byte_array".
  std::optional<std::string> type;
};

struct ClientMessage {
  ClientOp op = ClientOp::kSubscribe;
  std::vector<SubscriptionRequest> subscriptions;  // subscribe
  std::vector<std::uint32_t> subscriptionIds;      // unsubscribe
  std::vector<std::string> names;                  // get/subscribe/unsubscribe parameters
  std::vector<ParameterSetting> settings;          // setParameters
  std::optional<std::string> id;                   // getParameters, setParameters
};

/// A message that cannot be carried out, with the status to answer it with.
struct ClientProblem {
  StatusLevel level = StatusLevel::kError;
  std::string message;
};

std::variant<ClientMessage, ClientProblem> DecodeClientMessage(std::string_view text);

}  // namespace ostrel::detail::server::foxglove
