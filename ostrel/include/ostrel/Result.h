#pragma once

// What a call that can fail comes to: its value, or an error a caller can act on. The
// library's calls that report failures as values (the client side, the file rooms) share
// this one template, each with an error type of its own; none of them throws across its
// interface for a failure a caller can meet.

#include <optional>
#include <utility>
#include <variant>

namespace ostrel {

/// Either a T or an E. Test it with ok() (or as a bool) before reading value() or error().
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state{std::in_place_index<0>, std::move(value)} {}  // NOLINT: implicit
  Result(E error) : m_state{std::in_place_index<1>, std::move(error)} {}  // NOLINT: implicit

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
  const E& error() const& { return std::get<1>(m_state); }
  E&& error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, E> m_state;
};

/// A result that carries nothing but success or an E.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : m_error{std::move(error)} {}  // NOLINT: implicit

  bool ok() const noexcept { return !m_error.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  /// The error; only when !ok().
  const E& error() const& { return *m_error; }
  E&& error() && { return std::move(*m_error); }

 private:
  std::optional<E> m_error;
};

}  // namespace ostrel
