#pragma once

// Conversion between a field's C type and the HAL_Value handed to change callbacks.
//
// A field's type is named by its HAL_Type rather than by its C type, because HAL_Bool,
// int32_t and HAL_AllianceStationID are all the same C type: only the tag tells a callback
// whether it got a boolean, an int or an enum.

#include <bit>
#include <cstdint>

#include "halsim/Types.h"

namespace halsim {

template <HAL_Type kType>
struct FieldCodec;

template <>
struct FieldCodec<HAL_BOOLEAN> {
  using Value = HAL_Bool;
  // Any non-zero value is stored as 1, so that setting 5 over a stored true is no change.
  static constexpr HAL_Value Wrap(HAL_Bool v) {
    return HAL_Value{.data = {.v_boolean = v != 0 ? 1 : 0}, .type = HAL_BOOLEAN};
  }
  static constexpr HAL_Bool Unwrap(const HAL_Value& v) { return v.data.v_boolean; }
};

template <>
struct FieldCodec<HAL_DOUBLE> {
  using Value = double;
  static constexpr HAL_Value Wrap(double v) {
    return HAL_Value{.data = {.v_double = v}, .type = HAL_DOUBLE};
  }
  static constexpr double Unwrap(const HAL_Value& v) { return v.data.v_double; }
};

template <>
struct FieldCodec<HAL_INT> {
  using Value = int32_t;
  static constexpr HAL_Value Wrap(int32_t v) {
    return HAL_Value{.data = {.v_int = v}, .type = HAL_INT};
  }
  static constexpr int32_t Unwrap(const HAL_Value& v) { return v.data.v_int; }
};

template <>
struct FieldCodec<HAL_LONG> {
  using Value = int64_t;
  static constexpr HAL_Value Wrap(int64_t v) {
    return HAL_Value{.data = {.v_long = v}, .type = HAL_LONG};
  }
  static constexpr int64_t Unwrap(const HAL_Value& v) { return v.data.v_long; }
};

template <>
struct FieldCodec<HAL_ENUM> {
  using Value = HAL_AllianceStationID;
  static constexpr HAL_Value Wrap(HAL_AllianceStationID v) {
    return HAL_Value{.data = {.v_enum = v}, .type = HAL_ENUM};
  }
  static constexpr HAL_AllianceStationID Unwrap(const HAL_Value& v) { return v.data.v_enum; }
};

/// A value's content as the 64 bits a device stores for its field (the type is the
/// field's, so it is not stored). Two values of one type are the same value exactly when
/// their bits are equal: doubles compare by bit pattern, so setting NaN over NaN fires
/// nothing while 0.0 and -0.0 are different values (a getter returns exactly what was last
/// set, and every stored change is reported), and a boolean is 0 or 1.
constexpr std::uint64_t BitsOf(const HAL_Value& v) {
  switch (v.type) {
    case HAL_BOOLEAN:
      return v.data.v_boolean != 0 ? 1 : 0;
    case HAL_DOUBLE:
      return std::bit_cast<std::uint64_t>(v.data.v_double);
    case HAL_ENUM:
      return static_cast<std::uint32_t>(v.data.v_enum);
    case HAL_INT:
      return static_cast<std::uint32_t>(v.data.v_int);
    case HAL_LONG:
      return static_cast<std::uint64_t>(v.data.v_long);
    case HAL_UNASSIGNED:
      break;
  }
  return 0;
}

/// The value of type `type` whose content is `bits` (see BitsOf).
constexpr HAL_Value ValueOfBits(HAL_Type type, std::uint64_t bits) {
  switch (type) {
    case HAL_BOOLEAN:
      return FieldCodec<HAL_BOOLEAN>::Wrap(bits != 0 ? 1 : 0);
    case HAL_DOUBLE:
      return FieldCodec<HAL_DOUBLE>::Wrap(std::bit_cast<double>(bits));
    case HAL_ENUM:
      return FieldCodec<HAL_ENUM>::Wrap(
          static_cast<HAL_AllianceStationID>(static_cast<std::int32_t>(bits)));
    case HAL_INT:
      return FieldCodec<HAL_INT>::Wrap(static_cast<std::int32_t>(bits));
    case HAL_LONG:
      return FieldCodec<HAL_LONG>::Wrap(static_cast<std::int64_t>(bits));
    case HAL_UNASSIGNED:
      break;
  }
  return HAL_Value{.data = {.v_long = 0}, .type = HAL_UNASSIGNED};
}

}  // namespace halsim
