#include "SimFamily.h"

#include <cstddef>

namespace halsim {

SimFamily::SimFamily(std::span<const FieldDescriptor> fields) : fields_(fields) {}

SimDevice* SimFamily::Device(int32_t index) const {
  if (index < 0 || index >= Size()) return nullptr;
  return devices_[static_cast<std::size_t>(index)].get();
}

int32_t SimFamily::Size() const { return static_cast<int32_t>(devices_.size()); }

void SimFamily::Resize(int32_t count) {
  const auto wanted = static_cast<std::size_t>(count < 0 ? 0 : count);
  if (wanted < devices_.size()) {
    devices_.resize(wanted);
    return;
  }
  devices_.reserve(wanted);
  while (devices_.size() < wanted) devices_.push_back(std::make_unique<SimDevice>(fields_));
}

void SimFamily::ResetValues() {
  for (const auto& device : devices_) device->ResetValues();
}

void SimFamily::CancelAllRegistrations() {
  for (const auto& device : devices_) device->CancelAll();
}

}  // namespace halsim
