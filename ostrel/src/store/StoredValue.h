#pragma once

// An entry's current value as the store keeps it. Booleans and doubles set by content are
// held inline, so that a set allocates nothing; the shared Value that readers, listeners
// and the server are handed is made on the first request after such a set, then shared by
// every later reader until the value changes. Strings, and values set as a shared Value,
// are kept as that Value. Guarded by the instance's lock like the rest of the entry.

#include <memory>

#include "ostrel/Value.h"

namespace ostrel::detail {

class StoredValue {
 public:
  /// Whether the entry holds a value.
  explicit operator bool() const noexcept { return m_plain.type != OSTREL_UNASSIGNED; }

  /// Type, time and (for booleans and doubles) content of the value held.
  const OSTREL_Value& Plain() const noexcept { return m_plain; }

  /// The value as a shared Value; null when there is none. May allocate (see above).
  const std::shared_ptr<Value>& Shared();
  /// The shared Value as held, never made here: always set for strings, maybe null for a
  /// boolean or double.
  const std::shared_ptr<Value>& Held() const noexcept { return m_shared; }

  /// Whether the held value has this type and content (the time is not compared; doubles
  /// compare by bit pattern, as Value's operator== does).
  bool Holds(const OSTREL_Value& plain) const noexcept;
  bool Holds(const Value& value) const noexcept;

  /// Holds a boolean or double given by content. A set to the value already held, time
  /// included, leaves everything as it is; otherwise the shared Value made for the previous
  /// one, if any, is moved to `released`, for the caller to let go of outside its lock.
  void SetScalar(const OSTREL_Value& plain, std::shared_ptr<Value>& released) noexcept;
  /// Holds `value`, not null; the previous shared Value goes to `released`.
  void Set(std::shared_ptr<Value> value, std::shared_ptr<Value>& released) noexcept;

 private:
  /// Type, time and (for booleans and doubles) content; type OSTREL_UNASSIGNED when empty.
  OSTREL_Value m_plain{};
  /// Always set for strings; for booleans and doubles, once asked for since the last set.
  std::shared_ptr<Value> m_shared;
};

}  // namespace ostrel::detail
