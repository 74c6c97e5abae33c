/*
 * Makes typed values and reads them back. The Make functions build the object through one
 * constructor that sets type and time, then fill in the payload for that type. The getters check
 * the type before they use the payload, so asking for the wrong type yields false, 0.0 or an empty
 * view.
 */
#include "ostrel/Value.h"

#include <bit>
#include <cstdint>

namespace ostrel {

// make_shared must be able to call this, so it cannot be private. It leaves the payload to the
// Make functions.
Value::Value(OSTREL_Type type, uint64_t time, const private_init&) {
  m_val.type = type;
  m_val.last_change = time;
}

bool Value::GetBoolean() const noexcept {
  return m_val.type == OSTREL_BOOLEAN && m_val.data.v_boolean != 0;
}

double Value::GetDouble() const noexcept {
  return m_val.type == OSTREL_DOUBLE ? m_val.data.v_double : 0.0;
}

std::string_view Value::GetString() const noexcept {
  return m_val.type == OSTREL_STRING ? std::string_view{m_string} : std::string_view{};
}

std::shared_ptr<Value> Value::MakeBoolean(bool value, uint64_t time) {
  auto made = std::make_shared<Value>(OSTREL_BOOLEAN, time, private_init{});
  made->m_val.data.v_boolean = value ? 1 : 0;
  return made;
}

std::shared_ptr<Value> Value::MakeDouble(double value, uint64_t time) {
  auto made = std::make_shared<Value>(OSTREL_DOUBLE, time, private_init{});
  made->m_val.data.v_double = value;
  return made;
}

std::shared_ptr<Value> Value::MakeString(std::string_view value, uint64_t time) {
  auto made = std::make_shared<Value>(OSTREL_STRING, time, private_init{});
  made->m_string.assign(value);
  return made;
}

// Compares type, then payload, and ignores last_change: two values made at different times are
// equal if both hold true.
bool operator==(const Value& a, const Value& b) noexcept {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case OSTREL_BOOLEAN:
      return a.GetBoolean() == b.GetBoolean();
    case OSTREL_DOUBLE:
      // By bit pattern: NaN equals the same NaN, and 0.0 differs from -0.0, so that a
      // change of sign is never lost.
      return std::bit_cast<uint64_t>(a.m_val.data.v_double) ==
             std::bit_cast<uint64_t>(b.m_val.data.v_double);
    case OSTREL_STRING:
      return a.m_string == b.m_string;
    case OSTREL_UNASSIGNED:
      return true;
  }
  return false;
}

std::string_view TypeName(OSTREL_Type type) noexcept {
  switch (type) {
    case OSTREL_BOOLEAN:
      return "boolean";
    case OSTREL_DOUBLE:
      return "double";
    case OSTREL_STRING:
      return "string";
    case OSTREL_UNASSIGNED:
      break;
  }
  return "unassigned";
}

// Goes through TypeName so that the two stay inverse; "unassigned" and an unknown name both give
// OSTREL_UNASSIGNED.
OSTREL_Type TypeFromName(std::string_view name) noexcept {
  for (OSTREL_Type type : {OSTREL_BOOLEAN, OSTREL_DOUBLE, OSTREL_STRING}) {
    if (name == TypeName(type)) return type;
  }
  return OSTREL_UNASSIGNED;
}

}  // namespace ostrel
