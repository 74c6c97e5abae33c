#pragma once

// What a client call comes to: its result, or an error a caller can act on. Client calls
// never throw; every failure is one of these values.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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
  /// The call was given something it cannot send (a message over the server's size limit).
  kInvalidArgument,
};

/// A lower-case name of the kind, for logs: "connect_failed", "timeout", ...
OSTREL_CLIENT_API std::string_view ErrorKindName(ErrorKind kind) noexcept;

/// One failure: its kind, the server's error code (for kServer, e.g. "type_mismatch"; empty
/// otherwise) and one line for a human saying what failed.
struct Error {
  ErrorKind kind = ErrorKind::kProtocol;
  std::string code;
  std::string message;
};

/// Either a T or an Error. Test it with ok() (or as a bool) before reading value().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state{std::in_place_index<0>, std::move(value)} {}      // NOLINT: implicit
  Result(Error error) : m_state{std::in_place_index<1>, std::move(error)} {}  // NOLINT: implicit

  bool ok() const noexcept { return m_state.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  /// The value; only when ok().
  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  /// The error; only when !ok().
  const Error& error() const& { return std::get<1>(m_state); }
  Error&& error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, Error> m_state;
};

/// A result that carries nothing but success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error{std::move(error)} {}  // NOLINT: implicit

  bool ok() const noexcept { return !m_error.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  /// The error; only when !ok().
  const Error& error() const& { return *m_error; }
  Error&& error() && { return std::move(*m_error); }

 private:
  std::optional<Error> m_error;
};

}  // namespace ostrel::client
