#pragma once

// The devices of one family, indexed from 0.
//
// Threads. Device() may be called from any number of threads at once; Resize() must not
// run while any other member is in use (the public counterparts say so to their callers).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "FieldDescriptor.h"
#include "SimDevice.h"

namespace halsim {

class SimFamily {
 public:
  /// A family without devices whose devices have the fields `fields` (static descriptors).
  explicit SimFamily(std::span<const FieldDescriptor> fields);

  /// The device at `index`, or null when `index` is outside 0 to Size() - 1.
  SimDevice* Device(int32_t index) const;
  int32_t Size() const;

  /// Keeps the first `count` devices (values and registrations), drops the rest and adds
  /// fresh ones as needed.
  void Resize(int32_t count);

  void ResetValues();
  void CancelAllRegistrations();

 private:
  std::span<const FieldDescriptor> m_fields;
  std::vector<std::unique_ptr<SimDevice>> m_devices;
};

}  // namespace halsim
