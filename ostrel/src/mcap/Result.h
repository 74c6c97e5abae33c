#pragma once

// What a call of the MCAP room comes to: its value, or one line for a person saying what
// failed and what to do. Nothing in the room throws across its interface (memory
// exhaustion aside); every failure is one of these values.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ostrel::detail::mcap {

/// One failure, as a line a user can act on ("cannot write run.mcap.part: No space left on
/// device").
struct Error {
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

  /// The error; only when !ok().
  const Error& error() const& { return std::get<1>(m_state); }

 private:
  std::variant<T, Error> m_state;
};

/// Success, or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : m_error{std::move(error)} {}  // NOLINT: implicit

  bool ok() const noexcept { return !m_error.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  /// The error; only when !ok().
  const Error& error() const& { return *m_error; }

 private:
  std::optional<Error> m_error;
};

}  // namespace ostrel::detail::mcap
