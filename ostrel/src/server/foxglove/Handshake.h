#pragma once

// What the upgrade to a Foxglove session depends on: the subprotocol the client offers and
// the foreign origins allowed to connect. Pure functions; HttpRoutes applies them.
//
// The Foxglove endpoint takes connections without an Origin (native tools), from the
// server's own origins, and from the exact origins of an allow-list: by default only
// "file://", which the desktop apps send; the web app's origin is one setting away. The
// origin "null" (sandboxed frames of any site) is never accepted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::detail::server::foxglove {

/// The subprotocols this server speaks, both the same v1 wire format.
inline constexpr std::string_view kSubprotocolV1 = "foxglove.websocket.v1";
inline constexpr std::string_view kSubprotocolSdk = "foxglove.sdk.v1";

/// The environment variable that lists the foreign origins allowed (read by
/// ServerOptionsFromEnvironment), named in the refusal.
inline constexpr std::string_view kOriginsVariable = "OSTREL_FOXGLOVE_ORIGINS";

/// The first supported subprotocol in the client's order of preference, given the values
/// of every Sec-WebSocket-Protocol field (each a comma-separated list); nullopt for none.
std::optional<std::string> ChooseSubprotocol(const std::vector<std::string_view>& offers);

/// The allow-list as compared: every origin normalised (see NormalizeOrigin).
std::vector<std::string> NormalizeOrigins(const std::vector<std::string>& origins);

/// An origin as compared: lower case, trailing '/' after the authority dropped
/// ("HTTPS://App.Example/" -> "https://app.example"; "file://" stays).
std::string NormalizeOrigin(std::string_view origin);

/// Whether `origin` is in the allow-list; "null" never is.
bool OriginListed(const std::vector<std::string>& allowList, std::string_view origin);

/// A session id for one server run, from its start time and a random number.
std::string MakeSessionId(std::uint64_t startNs, std::uint64_t random);

}  // namespace ostrel::detail::server::foxglove
