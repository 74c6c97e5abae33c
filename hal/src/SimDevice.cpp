#include "SimDevice.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace halsim {

SimDevice::SimDevice(std::span<const FieldDescriptor> fields)
    : m_fields(fields),
      m_values(std::make_unique<std::atomic<std::uint64_t>[]>(fields.size())),
      m_list(std::make_unique<const RegistrationList>()) {
  ResetValues();
  m_current.store(m_list.get(), std::memory_order_seq_cst);
}

// Only destroyed when no other thread uses the device (SimFamily::Resize).
SimDevice::~SimDevice() = default;

void SimDevice::Fire(std::size_t field, const HAL_Value& value) noexcept {
  // Counted in before the list is read, so that a replacement that then finds no set
  // counted knows that no set can still hold the list it replaced.
  m_firing.fetch_add(1, std::memory_order_seq_cst);
  const RegistrationList& list = *m_current.load(std::memory_order_seq_cst);
  for (const Registration& registration : list) {
    Invoke(registration, m_fields[field].name, value);
  }
  // The last set out frees what replacements retired meanwhile: a replacement either sees
  // this set's count gone, or this set sees its retired list (sequentially consistent).
  if (m_firing.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      m_anyRetired.load(std::memory_order_seq_cst)) {
    std::lock_guard lock(m_mutex);
    FreeRetiredIfQuiet();
  }
}

void SimDevice::ReplaceList(std::unique_ptr<const RegistrationList> next) {
  m_retired.reserve(m_retired.size() + 1);  // the one step below that could throw
  m_current.store(next.get(), std::memory_order_seq_cst);
  m_retired.push_back(std::exchange(m_list, std::move(next)));
  m_anyRetired.store(true, std::memory_order_seq_cst);
  FreeRetiredIfQuiet();
}

void SimDevice::FreeRetiredIfQuiet() noexcept {
  // No set counted now: every set that read a retired list has finished with it, and every
  // later one reads the current list.
  if (m_firing.load(std::memory_order_seq_cst) != 0) return;
  m_retired.clear();
  m_anyRetired.store(false, std::memory_order_seq_cst);
}

void SimDevice::Register(HAL_ValueChangedCallback callback, void* param, bool initialNotify) {
  if (callback == nullptr) return;
  std::vector<HAL_Value> current;
  if (initialNotify) current.reserve(m_fields.size());
  {
    std::lock_guard lock(m_mutex);
    auto next = std::make_unique<RegistrationList>(*m_list);
    next->push_back({callback, param});
    ReplaceList(std::move(next));
    // Read after the new list is stored (see the header): a set racing with this either
    // stored its value before these reads or reads the new list.
    for (std::size_t field = 0; initialNotify && field < m_fields.size(); ++field) {
      current.push_back(Get(field));
    }
  }
  for (std::size_t field = 0; field < current.size(); ++field) {
    Invoke({callback, param}, m_fields[field].name, current[field]);
  }
}

void SimDevice::Cancel(HAL_ValueChangedCallback callback, void* param) {
  std::lock_guard lock(m_mutex);
  auto next = std::make_unique<RegistrationList>();
  next->reserve(m_list->size());
  for (const Registration& registration : *m_list) {
    if (registration.callback != callback || registration.param != param) {
      next->push_back(registration);
    }
  }
  if (next->size() != m_list->size()) ReplaceList(std::move(next));
}

void SimDevice::CancelAll() {
  auto empty = std::make_unique<const RegistrationList>();
  std::lock_guard lock(m_mutex);
  if (!m_list->empty()) ReplaceList(std::move(empty));
}

void SimDevice::ResetValues() noexcept {
  for (std::size_t field = 0; field < m_fields.size(); ++field) {
    m_values[field].store(BitsOf(m_fields[field].initial), std::memory_order_seq_cst);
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
