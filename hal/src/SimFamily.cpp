/*
 * Holds the devices of one family in index order and passes value resets and cancellation on to
 * each of them. Devices are all built from the same field descriptors, and a bad index gives null.
 */
#include "SimFamily.h"

#include <cstddef>

namespace halsim {

SimFamily::SimFamily(std::span<const FieldDescriptor> fields) : m_fields(fields) {}

SimDevice* SimFamily::Device(int32_t index) const {
  if (index < 0 || index >= Size()) return nullptr;
  return m_devices[static_cast<std::size_t>(index)].get();
}

int32_t SimFamily::Size() const { return static_cast<int32_t>(m_devices.size()); }

void SimFamily::Resize(int32_t count) {
  // A negative count becomes 0, since the cast would turn it into a huge size.
  const auto wanted = static_cast<std::size_t>(count < 0 ? 0 : count);
  if (wanted < m_devices.size()) {
    m_devices.resize(wanted);
    return;
  }
  m_devices.reserve(wanted);
  while (m_devices.size() < wanted) m_devices.push_back(std::make_unique<SimDevice>(m_fields));
}

void SimFamily::ResetValues() {
  for (const auto& device : m_devices) device->ResetValues();
}

void SimFamily::CancelAllRegistrations() {
  for (const auto& device : m_devices) device->CancelAll();
}

}  // namespace halsim
