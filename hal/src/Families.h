#pragma once

// Every device family's fields, each declared once. From these lists come the field descriptors
// (names, types, initial values) and, in FamilyFunctions.cpp, the C getters, setters and
// register/cancel functions of the public headers.
//
// A list is called as LIST(X, F) and expands to X(F, Name, HAL type, initial value) per
// field, in the order of the public header; F is passed through untouched so that X knows
// the family it is generating for.

#include <array>
#include <cstddef>

#include "FieldCodec.h"
#include "FieldDescriptor.h"

#define HALSIM_PWM_FIELDS(X, F)     \
  X(F, Initialized, HAL_BOOLEAN, 0) \
  X(F, Speed, HAL_DOUBLE, 0.0)      \
  X(F, Position, HAL_DOUBLE, 0.0)   \
  X(F, RawValue, HAL_INT, 0)        \
  X(F, PeriodScale, HAL_INT, 0)     \
  X(F, ZeroLatch, HAL_BOOLEAN, 0)

#define HALSIM_DigitalPWM_FIELDS(X, F) \
  X(F, Initialized, HAL_BOOLEAN, 0)    \
  X(F, DutyCycle, HAL_DOUBLE, 0.0)     \
  X(F, Pin, HAL_INT, 0)

// An unconfigured DIO line is an input.
#define HALSIM_DIO_FIELDS(X, F)      \
  X(F, Initialized, HAL_BOOLEAN, 0)  \
  X(F, Value, HAL_BOOLEAN, 0)        \
  X(F, PulseLength, HAL_DOUBLE, 0.0) \
  X(F, IsInput, HAL_BOOLEAN, 1)

#define HALSIM_AnalogIn_FIELDS(X, F)           \
  X(F, Initialized, HAL_BOOLEAN, 0)            \
  X(F, AverageBits, HAL_INT, 0)                \
  X(F, OversampleBits, HAL_INT, 0)             \
  X(F, Voltage, HAL_DOUBLE, 0.0)               \
  X(F, AccumulatorInitialized, HAL_BOOLEAN, 0) \
  X(F, AccumulatorValue, HAL_LONG, 0)          \
  X(F, AccumulatorCount, HAL_LONG, 0)          \
  X(F, AccumulatorCenter, HAL_INT, 0)          \
  X(F, AccumulatorDeadband, HAL_INT, 0)

#define HALSIM_AnalogOut_FIELDS(X, F) \
  X(F, Initialized, HAL_BOOLEAN, 0)   \
  X(F, Voltage, HAL_DOUBLE, 0.0)

// Averaging over one sample means no averaging.
#define HALSIM_Encoder_FIELDS(X, F)      \
  X(F, Initialized, HAL_BOOLEAN, 0)      \
  X(F, Count, HAL_INT, 0)                \
  X(F, Period, HAL_DOUBLE, 0.0)          \
  X(F, Reset, HAL_BOOLEAN, 0)            \
  X(F, MaxPeriod, HAL_DOUBLE, 0.0)       \
  X(F, Direction, HAL_BOOLEAN, 0)        \
  X(F, ReverseDirection, HAL_BOOLEAN, 0) \
  X(F, SamplesToAverage, HAL_INT, 1)

#define HALSIM_Relay_FIELDS(X, F)          \
  X(F, InitializedForward, HAL_BOOLEAN, 0) \
  X(F, InitializedReverse, HAL_BOOLEAN, 0) \
  X(F, Forward, HAL_BOOLEAN, 0)            \
  X(F, Reverse, HAL_BOOLEAN, 0)

// A charged battery and the rails at their nominal voltages, switched on as at power-up.
#define HALSIM_RoboRio_FIELDS(X, F)     \
  X(F, FPGAButton, HAL_BOOLEAN, 0)      \
  X(F, VInVoltage, HAL_DOUBLE, 12.0)    \
  X(F, VInCurrent, HAL_DOUBLE, 0.0)     \
  X(F, UserVoltage6V, HAL_DOUBLE, 6.0)  \
  X(F, UserCurrent6V, HAL_DOUBLE, 0.0)  \
  X(F, UserActive6V, HAL_BOOLEAN, 1)    \
  X(F, UserFaults6V, HAL_INT, 0)        \
  X(F, UserVoltage5V, HAL_DOUBLE, 5.0)  \
  X(F, UserCurrent5V, HAL_DOUBLE, 0.0)  \
  X(F, UserActive5V, HAL_BOOLEAN, 1)    \
  X(F, UserFaults5V, HAL_INT, 0)        \
  X(F, UserVoltage3V3, HAL_DOUBLE, 3.3) \
  X(F, UserCurrent3V3, HAL_DOUBLE, 0.0) \
  X(F, UserActive3V3, HAL_BOOLEAN, 1)   \
  X(F, UserFaults3V3, HAL_INT, 0)

#define HALSIM_DriverStation_FIELDS(X, F)                        \
  X(F, Enabled, HAL_BOOLEAN, 0)                                  \
  X(F, Autonomous, HAL_BOOLEAN, 0)                               \
  X(F, Test, HAL_BOOLEAN, 0)                                     \
  X(F, EStop, HAL_BOOLEAN, 0)                                    \
  X(F, FmsAttached, HAL_BOOLEAN, 0)                              \
  X(F, DsAttached, HAL_BOOLEAN, 0)                               \
  X(F, AllianceStationId, HAL_ENUM, HAL_AllianceStationID_kRed1) \
  X(F, MatchTime, HAL_DOUBLE, 0.0)

// Every family; the order is that of FamilyId.
#define HALSIM_FAMILIES(X) \
  X(PWM)                   \
  X(DigitalPWM)            \
  X(DIO)                   \
  X(AnalogIn)              \
  X(AnalogOut)             \
  X(Encoder)               \
  X(Relay)                 \
  X(RoboRio)               \
  X(DriverStation)

namespace halsim {

#define HALSIM_FAMILY_ID(F) F,
enum class FamilyId : std::size_t { HALSIM_FAMILIES(HALSIM_FAMILY_ID) kCount };
#undef HALSIM_FAMILY_ID

inline constexpr std::size_t kFamilyCount = static_cast<std::size_t>(FamilyId::kCount);

// Per family F: the namespace F##Field with one index constant per field and kCount, and
// the array k##F##Fields of their descriptors.
#define HALSIM_FIELD_INDEX(F, Name, Type, Initial) Name,
#define HALSIM_FIELD_DESCRIPTOR(F, Name, Type, Initial) \
  FieldDescriptor{#Name, FieldCodec<Type>::Wrap(Initial)},
#define HALSIM_DECLARE_FIELDS(F)                                               \
  namespace F##Field {                                                         \
    enum : std::size_t { HALSIM_##F##_FIELDS(HALSIM_FIELD_INDEX, F) kCount };  \
  }                                                                            \
  inline constexpr std::array<FieldDescriptor, F##Field::kCount> k##F##Fields{ \
      {HALSIM_##F##_FIELDS(HALSIM_FIELD_DESCRIPTOR, F)}};

HALSIM_FAMILIES(HALSIM_DECLARE_FIELDS)

#undef HALSIM_DECLARE_FIELDS
#undef HALSIM_FIELD_DESCRIPTOR
#undef HALSIM_FIELD_INDEX

}  // namespace halsim
