#pragma once

// One simulated device: the current value of each field of its family and the change
// callbacks registered for it.
//
// Threads. Every member may be called from any thread. A mutex guards the values and the
// registration list; callbacks are called after it is released, so a callback may call
// any member of this or any other device, including a setter that fires callbacks again.
// The registration list is copy-on-write: a setter takes a reference to the current list
// under the lock and walks it unlocked, so a set makes no allocation, and a registration
// or cancellation that races with it affects the next set, not the one already running.
//
// Ordering. Two setters racing on one field fire their callbacks in no fixed order, so a
// callback that needs the latest value reads it with the getter. The same holds for an
// initial notification racing with a setter.

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "FieldCodec.h"
#include "FieldDescriptor.h"
#include "halsim/Callbacks.h"

namespace halsim {

class SimDevice {
 public:
  /// A device whose fields are `fields`, each at its initial value. `fields` must outlive
  /// the device (the families' descriptors are static).
  explicit SimDevice(std::span<const FieldDescriptor> fields);

  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  /// The current value of field `field` (an index into the descriptors).
  HAL_Value Get(std::size_t field) const;

  /// Stores `value` (whose type must be the field's) and, when it differs from the stored
  /// value (see SameValue), calls every registered callback on this thread.
  void Set(std::size_t field, const HAL_Value& value);

  /// Replaces the value of field `field` with `next(current value)` in one step: no other
  /// set of the device runs between the read and the store. Fires the callbacks like Set
  /// when the value changes; returns the value stored.
  template <class Next>
  HAL_Value Update(std::size_t field, Next&& next) {
    std::shared_ptr<const RegistrationList> registrations;
    HAL_Value value;
    {
      std::lock_guard lock(mutex_);
      value = next(values_[field]);
      if (SameValue(values_[field], value)) return value;
      values_[field] = value;
      registrations = registrations_;
    }
    for (const Registration& registration : *registrations) {
      Invoke(registration, fields_[field].name, value);
    }
    return value;
  }

  /// Adds a registration; with `initialNotify` calls `callback` once per field, in field
  /// order, with the value it had when the registration was added. A null callback is
  /// ignored. The same (callback, param) may be registered twice and is then called twice.
  void Register(HAL_ValueChangedCallback callback, void* param, bool initialNotify);

  /// Removes every registration with this callback and param.
  void Cancel(HAL_ValueChangedCallback callback, void* param);

  /// Removes every registration.
  void CancelAll();

  /// Puts every field back to its initial value without calling any callback.
  void ResetValues();

 private:
  struct Registration {
    HAL_ValueChangedCallback callback;
    void* param;
  };
  using RegistrationList = std::vector<Registration>;

  // Calls one callback; an exception thrown by it is reported and dropped, because it
  // would otherwise cross the C setter that runs it.
  static void Invoke(const Registration& registration, const char* name,
                     const HAL_Value& value) noexcept;

  const std::span<const FieldDescriptor> fields_;
  mutable std::mutex mutex_;
  std::vector<HAL_Value> values_;
  std::shared_ptr<const RegistrationList> registrations_;
};

}  // namespace halsim
