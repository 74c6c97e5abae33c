#include "SimDevice.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "FieldCodec.h"

namespace halsim {

SimDevice::SimDevice(std::span<const FieldDescriptor> fields)
    : fields_(fields), registrations_(std::make_shared<const RegistrationList>()) {
  values_.reserve(fields_.size());
  for (const FieldDescriptor& field : fields_) values_.push_back(field.initial);
}

HAL_Value SimDevice::Get(std::size_t field) const {
  std::lock_guard lock(mutex_);
  return values_[field];
}

void SimDevice::Set(std::size_t field, const HAL_Value& value) {
  std::shared_ptr<const RegistrationList> registrations;
  {
    std::lock_guard lock(mutex_);
    if (SameValue(values_[field], value)) return;
    values_[field] = value;
    registrations = registrations_;
  }
  for (const Registration& registration : *registrations) {
    Invoke(registration, fields_[field].name, value);
  }
}

void SimDevice::Register(HAL_ValueChangedCallback callback, void* param, bool initialNotify) {
  if (callback == nullptr) return;
  std::vector<HAL_Value> current;
  {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<RegistrationList>(*registrations_);
    next->push_back({callback, param});
    registrations_ = std::move(next);
    if (initialNotify) current = values_;
  }
  for (std::size_t field = 0; field < current.size(); ++field) {
    Invoke({callback, param}, fields_[field].name, current[field]);
  }
}

void SimDevice::Cancel(HAL_ValueChangedCallback callback, void* param) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<RegistrationList>();
  next->reserve(registrations_->size());
  for (const Registration& registration : *registrations_) {
    if (registration.callback != callback || registration.param != param) {
      next->push_back(registration);
    }
  }
  if (next->size() != registrations_->size()) registrations_ = std::move(next);
}

void SimDevice::CancelAll() {
  auto empty = std::make_shared<const RegistrationList>();
  std::lock_guard lock(mutex_);
  registrations_ = std::move(empty);
}

void SimDevice::ResetValues() {
  std::lock_guard lock(mutex_);
  for (std::size_t field = 0; field < fields_.size(); ++field) {
    values_[field] = fields_[field].initial;
  }
}

void SimDevice::Invoke(const Registration& registration, const char* name,
                       const HAL_Value& value) noexcept {
  try {
    registration.callback(name, registration.param, &value);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halsim: the change callback for '%s' threw (%s); it was ignored\n", name,
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "halsim: the change callback for '%s' threw; it was ignored\n", name);
  }
}

}  // namespace halsim
