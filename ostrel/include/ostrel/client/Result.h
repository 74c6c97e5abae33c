#pragma once

// What a client call comes to: its result, or an error a caller can act on. Client calls
// never throw; every failure is one of these values.

#include <string>
#include <string_view>

#include "ostrel/Result.h"
#include "ostrel/client/Export.h"

namespace ostrel::client {

/// The kind of failure, for callers that react differently to each.
enum class ErrorKind {
  /// The TCP connection or the WebSocket upgrade failed (refused, no such host, HTTP 503...).
  kConnectFailed,
  /// Nothing arrived before the call's timeout ran out.
  kTimeout,
  /// The connection is closed (or was never opened); the message says by whom and why.
  kClosed,
  /// The server sent something that is not the protocol (bad JSON, a missing field...).
  kProtocol,
  /// The server answered the request with an error reply; `code` holds its code.
  kServer,
  /// The call was given something it cannot send: a message over the server's size limit, or
  /// a path or prefix that is not valid UTF-8 (`code` "bad_path", as the server would say).
  kInvalidArgument,
};

/// A lower-case name of the kind, for logs: "connect_failed", "timeout", ...
OSTREL_CLIENT_API std::string_view ErrorKindName(ErrorKind kind) noexcept;

/// One failure: its kind, the server's error code (for kServer, e.g. "type_mismatch"; for
/// kInvalidArgument, "bad_path" for a path that is not UTF-8; empty otherwise) and one line
/// for a human saying what failed.
struct Error {
  ErrorKind kind = ErrorKind::kProtocol;
  std::string code;
  std::string message;
};

/// Either a T or an Error (Result<void>: success or an Error). Test it with ok() (or as a
/// bool) before reading value().
template <typename T>
using Result = ostrel::Result<T, Error>;

}  // namespace ostrel::client
