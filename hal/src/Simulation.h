#pragma once

// The process-wide simulation state: the device counts and every family.
//
// It is made on first use, so that any function of the library works before (or without)
// any configuration, and it is never destroyed: an extension's static objects may cancel
// their registrations while the process exits, after this library's own statics would
// otherwise be gone.

#include <array>
#include <cstdint>

#include "Families.h"
#include "SimFamily.h"
#include "halsim/ChannelCounts.h"

namespace halsim {

class Simulation {
 public:
  static Simulation& Instance();

  SimFamily& Family(FamilyId id) { return m_families[static_cast<std::size_t>(id)]; }
  const HALSIM_ChannelCounts& Counts() const { return m_counts; }

  /// Replaces the counts and resets every value; false (and no change) when any count is
  /// negative.
  bool SetCounts(const HALSIM_ChannelCounts& counts);
  void ResetValues();
  void CancelAllRegistrations();

  static HALSIM_ChannelCounts DefaultCounts();

 private:
  Simulation();

  HALSIM_ChannelCounts m_counts{};
  std::array<SimFamily, kFamilyCount> m_families;
};

}  // namespace halsim
