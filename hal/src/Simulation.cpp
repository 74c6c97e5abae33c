/*
 * Owns one SimFamily per FamilyId and keeps their sizes in step with the channel counts. The first
 * call to Instance() builds the object, and its constructor runs SetCounts() with the defaults, so
 * families have devices before a caller sees them. SetCounts() checks, stores, resizes and then
 * resets values.
 */
#include "Simulation.h"

namespace halsim {
namespace {

// The number of devices of `id` under `counts`; the controller and the driver station are
// always single.
int32_t DeviceCount(FamilyId id, const HALSIM_ChannelCounts& counts) {
  switch (id) {
    case FamilyId::PWM:
      return counts.pwm;
    case FamilyId::DigitalPWM:
      return counts.digitalPWM;
    case FamilyId::DIO:
      return counts.dio;
    case FamilyId::AnalogIn:
      return counts.analogIn;
    case FamilyId::AnalogOut:
      return counts.analogOut;
    case FamilyId::Encoder:
      return counts.encoder;
    case FamilyId::Relay:
      return counts.relayHeaders;
    case FamilyId::RoboRio:
    case FamilyId::DriverStation:
    case FamilyId::kCount:
      break;
  }
  return 1;
}

bool AnyNegative(const HALSIM_ChannelCounts& c) {
  return c.pwm < 0 || c.digitalPWM < 0 || c.dio < 0 || c.analogIn < 0 || c.analogOut < 0 ||
         c.encoder < 0 || c.relayHeaders < 0;
}

}  // namespace

// SetCounts() casts an array position back to a FamilyId, so HALSIM_FAMILIES must list the
// families in the order of that enum.
#define HALSIM_FAMILY_OF(F) SimFamily{k##F##Fields},

Simulation::Simulation() : m_families{{HALSIM_FAMILIES(HALSIM_FAMILY_OF)}} {
  SetCounts(DefaultCounts());
}

#undef HALSIM_FAMILY_OF

Simulation& Simulation::Instance() {
  // Deliberately never destroyed (see the header).
  static Simulation* const instance = new Simulation();
  return *instance;
}

HALSIM_ChannelCounts Simulation::DefaultCounts() {
  return HALSIM_ChannelCounts{.pwm = 20,
                              .digitalPWM = 6,
                              .dio = 31,
                              .analogIn = 8,
                              .analogOut = 2,
                              .encoder = 8,
                              .relayHeaders = 4};
}

bool Simulation::SetCounts(const HALSIM_ChannelCounts& counts) {
  // Checked before anything is stored, so a refused call leaves counts, devices and values as they
  // were.
  if (AnyNegative(counts)) return false;
  m_counts = counts;
  for (std::size_t i = 0; i < kFamilyCount; ++i) {
    m_families[i].Resize(DeviceCount(static_cast<FamilyId>(i), m_counts));
  }
  // Resize() leaves the surviving devices' values alone, so they are reset here. Their
  // registrations stay.
  ResetValues();
  return true;
}

void Simulation::ResetValues() {
  for (SimFamily& family : m_families) family.ResetValues();
}

void Simulation::CancelAllRegistrations() {
  for (SimFamily& family : m_families) family.CancelAllRegistrations();
}

}  // namespace halsim
