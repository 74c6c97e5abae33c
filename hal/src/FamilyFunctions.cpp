// The C functions of the nine family headers, generated from the field lists in
// Families.h: per family a register-all and a cancel-all function, per field a getter and
// a setter. Indexed families take the device index first; the driver station is device 0
// of a family of one and its functions take no index.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "Families.h"
#include "Simulation.h"
#include "halsim/AnalogInData.h"
#include "halsim/AnalogOutData.h"
#include "halsim/DIOData.h"
#include "halsim/DigitalPWMData.h"
#include "halsim/DriverStationData.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"
#include "halsim/RelayData.h"
#include "halsim/RoboRioData.h"

namespace halsim {
namespace {

SimDevice* FindDevice(FamilyId family, int32_t index) {
  return Simulation::Instance().Family(family).Device(index);
}

template <HAL_Type kType>
typename FieldCodec<kType>::Value GetField(FamilyId family, int32_t index, std::size_t field) {
  const SimDevice* device = FindDevice(family, index);
  if (device == nullptr) return typename FieldCodec<kType>::Value{};
  return FieldCodec<kType>::Unwrap(ValueOfBits(kType, device->Bits(field)));
}

template <HAL_Type kType>
void SetField(FamilyId family, int32_t index, std::size_t field,
              typename FieldCodec<kType>::Value value) {
  if (SimDevice* device = FindDevice(family, index)) {
    device->Set(field, FieldCodec<kType>::Wrap(value));
  }
}

// Registering and cancelling copy the registration list; running out of memory there is
// reported instead of thrown through the C caller.
void RegisterAll(FamilyId family, int32_t index, HAL_ValueChangedCallback callback, void* param,
                 HAL_Bool initialNotify) {
  if (SimDevice* device = FindDevice(family, index)) {
    try {
      device->Register(callback, param, initialNotify != 0);
    } catch (const std::bad_alloc&) {
      std::fputs("halsim: out of memory: a change callback was not registered\n", stderr);
    }
  }
}

void CancelAll(FamilyId family, int32_t index, HAL_ValueChangedCallback callback, void* param) {
  if (SimDevice* device = FindDevice(family, index)) {
    try {
      device->Cancel(callback, param);
    } catch (const std::bad_alloc&) {
      std::fputs("halsim: out of memory: a change callback was not cancelled\n", stderr);
    }
  }
}

}  // namespace
}  // namespace halsim

#define HALSIM_INDEXED_ACCESSORS(F, Name, Type, Initial)                                     \
  ::halsim::FieldCodec<Type>::Value HALSIM_Get##F##Name(int32_t index) {                     \
    return ::halsim::GetField<Type>(::halsim::FamilyId::F, index, ::halsim::F##Field::Name); \
  }                                                                                          \
  void HALSIM_Set##F##Name(int32_t index, ::halsim::FieldCodec<Type>::Value value) {         \
    ::halsim::SetField<Type>(::halsim::FamilyId::F, index, ::halsim::F##Field::Name, value); \
  }

#define HALSIM_DEFINE_INDEXED_FAMILY(F)                                                   \
  void HALSIM_Register##F##AllCallbacks(int32_t index, HAL_ValueChangedCallback callback, \
                                        void* param, HAL_Bool initialNotify) {            \
    ::halsim::RegisterAll(::halsim::FamilyId::F, index, callback, param, initialNotify);  \
  }                                                                                       \
  void HALSIM_Cancel##F##AllCallbacks(int32_t index, HAL_ValueChangedCallback callback,   \
                                      void* param) {                                      \
    ::halsim::CancelAll(::halsim::FamilyId::F, index, callback, param);                   \
  }                                                                                       \
  HALSIM_##F##_FIELDS(HALSIM_INDEXED_ACCESSORS, F)

#define HALSIM_SINGLE_ACCESSORS(F, Name, Type, Initial)                                  \
  ::halsim::FieldCodec<Type>::Value HALSIM_Get##F##Name(void) {                          \
    return ::halsim::GetField<Type>(::halsim::FamilyId::F, 0, ::halsim::F##Field::Name); \
  }                                                                                      \
  void HALSIM_Set##F##Name(::halsim::FieldCodec<Type>::Value value) {                    \
    ::halsim::SetField<Type>(::halsim::FamilyId::F, 0, ::halsim::F##Field::Name, value); \
  }

#define HALSIM_DEFINE_SINGLE_FAMILY(F)                                                  \
  void HALSIM_Register##F##AllCallbacks(HAL_ValueChangedCallback callback, void* param, \
                                        HAL_Bool initialNotify) {                       \
    ::halsim::RegisterAll(::halsim::FamilyId::F, 0, callback, param, initialNotify);    \
  }                                                                                     \
  void HALSIM_Cancel##F##AllCallbacks(HAL_ValueChangedCallback callback, void* param) { \
    ::halsim::CancelAll(::halsim::FamilyId::F, 0, callback, param);                     \
  }                                                                                     \
  HALSIM_##F##_FIELDS(HALSIM_SINGLE_ACCESSORS, F)

// The public headers declare these with C linkage and export them; a definition whose
// signature differs from its declaration fails to compile here.
extern "C" {
HALSIM_DEFINE_INDEXED_FAMILY(PWM)
HALSIM_DEFINE_INDEXED_FAMILY(DigitalPWM)
HALSIM_DEFINE_INDEXED_FAMILY(DIO)
HALSIM_DEFINE_INDEXED_FAMILY(AnalogIn)
HALSIM_DEFINE_INDEXED_FAMILY(AnalogOut)
HALSIM_DEFINE_INDEXED_FAMILY(Encoder)
HALSIM_DEFINE_INDEXED_FAMILY(Relay)
HALSIM_DEFINE_INDEXED_FAMILY(RoboRio)
HALSIM_DEFINE_SINGLE_FAMILY(DriverStation)
}  // extern "C"

// The count's read-modify-write for a robot program that adds its pulses while a client may
// write the count: one atomic step on the field.
extern "C" int32_t HALSIM_AddEncoderCount(int32_t index, int32_t delta) {
  using Codec = ::halsim::FieldCodec<HAL_INT>;
  ::halsim::SimDevice* device = ::halsim::FindDevice(::halsim::FamilyId::Encoder, index);
  if (device == nullptr) return 0;
  const auto addSaturating = [delta](const HAL_Value& count) {
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();
    const int64_t sum = int64_t{Codec::Unwrap(count)} + delta;
    return Codec::Wrap(static_cast<int32_t>(std::clamp(sum, kLowest, kHighest)));
  };
  return Codec::Unwrap(device->Update(::halsim::EncoderField::Count, addSaturating));
}
