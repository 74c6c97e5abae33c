#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/Export.h"

/// The type of a value, and of the entry that holds it.
enum OSTREL_Type : unsigned int {
  OSTREL_UNASSIGNED = 0,
  OSTREL_BOOLEAN = 0x01,
  OSTREL_DOUBLE = 0x02,
  OSTREL_STRING = 0x04,
};

/// The plain part of a value: its type, its time and, for booleans and doubles, its content.
struct OSTREL_Value {
  OSTREL_Type type = OSTREL_UNASSIGNED;
  uint64_t last_change = 0;
  union {
    int v_boolean;
    double v_double;
  } data{};
};

namespace ostrel {

/// An immutable typed value, shared by everyone who holds it.
///
/// Values are made with the Make... functions and never change afterwards, so one value
/// may be read from any number of threads at once.
class OSTREL_API Value final {
  struct private_init {};

 public:
  Value() = default;
  Value(OSTREL_Type type, uint64_t time, const private_init&);

  /// The value's type.
  OSTREL_Type type() const noexcept { return m_val.type; }
  /// The plain part of the value.
  const OSTREL_Value& value() const noexcept { return m_val; }
  /// The time given when the value was made.
  uint64_t time() const noexcept { return m_val.last_change; }

  bool IsBoolean() const noexcept { return m_val.type == OSTREL_BOOLEAN; }
  bool IsDouble() const noexcept { return m_val.type == OSTREL_DOUBLE; }
  bool IsString() const noexcept { return m_val.type == OSTREL_STRING; }

  /// The content of a boolean value. Defined for m_val.type == OSTREL_BOOLEAN; on a value of
  /// another type it returns false and never fails.
  bool GetBoolean() const noexcept;
  /// The content of a double value. Defined for m_val.type == OSTREL_DOUBLE; on a value of
  /// another type it returns 0.0 and never fails.
  double GetDouble() const noexcept;
  /// The content of a string value; empty for a value of another type.
  std::string_view GetString() const noexcept;

  /// A new boolean value.
  static std::shared_ptr<Value> MakeBoolean(bool value, uint64_t time = 0);
  /// A new double value.
  static std::shared_ptr<Value> MakeDouble(double value, uint64_t time = 0);
  /// A new string value.
  static std::shared_ptr<Value> MakeString(std::string_view value, uint64_t time = 0);

  /// Same type and same content (doubles compare by bit pattern, so NaN equals NaN);
  /// the time is not compared.
  friend OSTREL_API bool operator==(const Value& a, const Value& b) noexcept;

 private:
  OSTREL_Value m_val;
  std::string m_string;
};

/// The name of a type as the protocol and the tools write it: "boolean", "double",
/// "string", or "unassigned".
OSTREL_API std::string_view TypeName(OSTREL_Type type) noexcept;

/// The type a value type's name stands for ("boolean", "double", "string"), or
/// OSTREL_UNASSIGNED for any other name.
OSTREL_API OSTREL_Type TypeFromName(std::string_view name) noexcept;

}  // namespace ostrel
