#include "SimDevice.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace halsim {

SimDevice::SimDevice(std::span<const FieldDescriptor> fields)
    : fields_(fields),
      values_(std::make_unique<std::atomic<std::uint64_t>[]>(fields.size())),
      list_(std::make_unique<const RegistrationList>()) {
  ResetValues();
  current_.store(list_.get(), std::memory_order_seq_cst);
}

// Only destroyed when no other thread uses the device (SimFamily::Resize).
SimDevice::~SimDevice() = default;

void SimDevice::Fire(std::size_t field, const HAL_Value& value) noexcept {
  // Counted in before the list is read, so that a replacement that then finds no set
  // counted knows that no set can still hold the list it replaced.
  firing_.fetch_add(1, std::memory_order_seq_cst);
  const RegistrationList& list = *current_.load(std::memory_order_seq_cst);
  for (const Registration& registration : list) {
    Invoke(registration, fields_[field].name, value);
  }
  // The last set out frees what replacements retired meanwhile: a replacement either sees
  // this set's count gone, or this set sees its retired list (sequentially consistent).
  if (firing_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      anyRetired_.load(std::memory_order_seq_cst)) {
    std::lock_guard lock(mutex_);
    FreeRetiredIfQuiet();
  }
}

void SimDevice::ReplaceList(std::unique_ptr<const RegistrationList> next) {
  retired_.reserve(retired_.size() + 1);  // the one step below that could throw
  current_.store(next.get(), std::memory_order_seq_cst);
  retired_.push_back(std::exchange(list_, std::move(next)));
  anyRetired_.store(true, std::memory_order_seq_cst);
  FreeRetiredIfQuiet();
}

void SimDevice::FreeRetiredIfQuiet() noexcept {
  // No set counted now: every set that read a retired list has finished with it, and every
  // later one reads the current list.
  if (firing_.load(std::memory_order_seq_cst) != 0) return;
  retired_.clear();
  anyRetired_.store(false, std::memory_order_seq_cst);
}

void SimDevice::Register(HAL_ValueChangedCallback callback, void* param, bool initialNotify) {
  if (callback == nullptr) return;
  std::vector<HAL_Value> current;
  if (initialNotify) current.reserve(fields_.size());
  {
    std::lock_guard lock(mutex_);
    auto next = std::make_unique<RegistrationList>(*list_);
    next->push_back({callback, param});
    ReplaceList(std::move(next));
    // Read after the new list is stored (see the header): a set racing with this either
    // stored its value before these reads or reads the new list.
    for (std::size_t field = 0; initialNotify && field < fields_.size(); ++field) {
      current.push_back(Get(field));
    }
  }
  for (std::size_t field = 0; field < current.size(); ++field) {
    Invoke({callback, param}, fields_[field].name, current[field]);
  }
}

void SimDevice::Cancel(HAL_ValueChangedCallback callback, void* param) {
  std::lock_guard lock(mutex_);
  auto next = std::make_unique<RegistrationList>();
  next->reserve(list_->size());
  for (const Registration& registration : *list_) {
    if (registration.callback != callback || registration.param != param) {
      next->push_back(registration);
    }
  }
  if (next->size() != list_->size()) ReplaceList(std::move(next));
}

void SimDevice::CancelAll() {
  auto empty = std::make_unique<const RegistrationList>();
  std::lock_guard lock(mutex_);
  if (!list_->empty()) ReplaceList(std::move(empty));
}

void SimDevice::ResetValues() noexcept {
  for (std::size_t field = 0; field < fields_.size(); ++field) {
    values_[field].store(BitsOf(fields_[field].initial), std::memory_order_seq_cst);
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
