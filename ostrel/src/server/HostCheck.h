#pragma once

// Which Host and Origin headers name this server. Refusing other names keeps a web page on
// another site from reaching a server on the user's machine (DNS rebinding, cross-site
// WebSocket connections).

#include <string>
#include <string_view>

namespace ostrel::detail::server {

/// The names under which the server may be reached.
struct HostPolicy {
  /// The port actually listened on.
  unsigned int port = 0;
  /// The address listened on, as text (for example "127.0.0.1", "0.0.0.0", "::1").
  std::string listenAddress;
  /// The machine's host name; empty when unknown.
  std::string hostname;
};

enum class HostVerdict {
  kAccepted,
  /// No Host header, or one that is not a name with an optional port: answer 400.
  kMalformed,
  /// A well-formed Host that names something else: answer 403.
  kForeign,
};

/// Checks a request's Host header (`present` false when the request had none).
HostVerdict CheckHost(const HostPolicy& policy, std::string_view host, bool present);

/// Whether an Origin header is the server's own, given the request's accepted Host.
bool IsOwnOrigin(const HostPolicy& policy, std::string_view origin, std::string_view host);

}  // namespace ostrel::detail::server
