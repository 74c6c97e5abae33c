/*
 * Keeps the inline value and the shared Value in step. A set that takes effect rewrites the first
 * and passes the old second out through `released`; Shared() rebuilds a missing one from the
 * inline copy. Shared() can therefore write, and needs the lock as a set does.
 */
#include "store/StoredValue.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace ostrel::detail {

const std::shared_ptr<Value>& StoredValue::Shared() {
  if (!m_shared) {
    if (m_plain.type == OSTREL_BOOLEAN) {
      m_shared = Value::MakeBoolean(m_plain.data.v_boolean != 0, m_plain.last_change);
    } else if (m_plain.type == OSTREL_DOUBLE) {
      m_shared = Value::MakeDouble(m_plain.data.v_double, m_plain.last_change);
    }
  }
  return m_shared;
}

bool StoredValue::Holds(const OSTREL_Value& plain) const noexcept {
  if (plain.type != m_plain.type) return false;
  switch (plain.type) {
    case OSTREL_BOOLEAN:
      return (plain.data.v_boolean != 0) == (m_plain.data.v_boolean != 0);
    case OSTREL_DOUBLE:
      // By bits, a NaN matches the same NaN, while 0.0 and -0.0 differ.
      return std::bit_cast<uint64_t>(plain.data.v_double) ==
             std::bit_cast<uint64_t>(m_plain.data.v_double);
    case OSTREL_STRING:  // content kept in the shared Value only
    case OSTREL_UNASSIGNED:
      break;
  }
  return false;
}

bool StoredValue::Holds(const Value& value) const noexcept {
  if (value.type() == OSTREL_STRING) return m_shared && *m_shared == value;
  return Holds(value.value());
}

void StoredValue::SetScalar(const OSTREL_Value& plain, std::shared_ptr<Value>& released) noexcept {
  // Holds ignores the time, so it is compared here; the same content with a new time must replace
  // the shared Value, which carries the old one.
  if (Holds(plain) && plain.last_change == m_plain.last_change) return;
  m_plain = plain;
  // Leaves m_shared null, so that Shared() cannot return the previous value.
  released = std::move(m_shared);
}

void StoredValue::Set(std::shared_ptr<Value> value, std::shared_ptr<Value>& released) noexcept {
  // Must come before the move below, which empties `value`.
  m_plain = value->value();
  released = std::exchange(m_shared, std::move(value));
}

}  // namespace ostrel::detail
