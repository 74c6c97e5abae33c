#pragma once

// One simulated device: the current value of each field of its family and the change
// callbacks registered for it.
//
// Threads. Every member may be called from any thread; callbacks run on the setter's thread
// and no lock is held while they run, so a callback may call any member of this or any other
// device, including a setter that fires callbacks again.
//
// Values. Each field is one atomic word holding the value's bits (FieldCodec.h): a get is
// one load, and a set is one exchange that also tells whether the value changed, so neither
// takes a lock.
//
// Registrations. The list of callbacks is immutable and replaced whole, under `m_mutex`, by
// Register, Cancel and CancelAll; a set that changed a value reads the current list through
// an atomic pointer and walks it without a lock or a copy. So a registration or cancellation
// racing with a set affects the next set, and a cancelled callback may still be called once
// by a set that had already started. A replaced list is kept (retired) until no set is
// walking any list of the device: every set counts itself in `m_firing` before it reads the
// pointer and out after its last callback, and the retired lists are freed by whichever
// comes last, the replacement that finds no set counted or the set that leaves the count at
// zero. Lists replaced while sets keep overlapping without a pause wait until the first
// moment none runs.
//
// Registering and a set racing on one device miss nothing: the registration stores the new
// list, then reads the values for its initial notification; the set stores its value, then
// reads the list. Being sequentially consistent, at least one of them sees the other's
// store: the new callback either gets the value in its initial notification or is called by
// the set (or both).
//
// Ordering. Two setters racing on one field fire their callbacks in no fixed order, so a
// callback that needs the latest value reads it with the getter. The same holds for an
// initial notification racing with a setter.

#include <atomic>
#include <cstddef>
#include <cstdint>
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
  ~SimDevice();

  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  /// The bits of the current value of field `field` (an index into the descriptors).
  std::uint64_t Bits(std::size_t field) const noexcept {
    return m_values[field].load(std::memory_order_seq_cst);
  }
  /// The current value of field `field`.
  HAL_Value Get(std::size_t field) const noexcept {
    return ValueOfBits(m_fields[field].initial.type, Bits(field));
  }

  /// Stores `value` (whose type must be the field's) and, when it differs from the stored
  /// value (see BitsOf), calls every registered callback on this thread.
  void Set(std::size_t field, const HAL_Value& value) noexcept {
    const std::uint64_t bits = BitsOf(value);
    if (m_values[field].exchange(bits, std::memory_order_seq_cst) == bits) return;
    Fire(field, ValueOfBits(m_fields[field].initial.type, bits));
  }

  /// Replaces the value of field `field` with `next(current value)` in one step: no other
  /// set of the field lands between the read and the store. Fires the callbacks like Set
  /// when the value changes; returns the value stored.
  template <class Next>
  HAL_Value Update(std::size_t field, Next&& next) {
    const HAL_Type type = m_fields[field].initial.type;
    std::uint64_t current = Bits(field);
    for (;;) {
      const HAL_Value value = next(ValueOfBits(type, current));
      const std::uint64_t bits = BitsOf(value);
      if (bits == current) return value;
      if (m_values[field].compare_exchange_weak(current, bits, std::memory_order_seq_cst)) {
        Fire(field, value);
        return value;
      }
      // Another set landed first: `current` now holds its value; compute again from it.
    }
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
  void ResetValues() noexcept;

 private:
  struct Registration {
    HAL_ValueChangedCallback callback;
    void* param;
  };
  using RegistrationList = std::vector<Registration>;

  /// Calls every registered callback with the new value of `field`, counted in `m_firing`.
  void Fire(std::size_t field, const HAL_Value& value) noexcept;
  /// Makes `next` the list sets read and retires the one it replaces; `m_mutex` must be held.
  void ReplaceList(std::unique_ptr<const RegistrationList> next);
  /// Frees the retired lists if no set is walking a list now; `m_mutex` must be held.
  void FreeRetiredIfQuiet() noexcept;

  // Calls one callback; an exception thrown by it is reported and dropped, because it
  // would otherwise cross the C setter that runs it.
  static void Invoke(const Registration& registration, const char* name,
                     const HAL_Value& value) noexcept;

  const std::span<const FieldDescriptor> m_fields;
  const std::unique_ptr<std::atomic<std::uint64_t>[]> m_values;

  /// The list sets walk; owned by `m_list`, or by `m_retired` once replaced.
  std::atomic<const RegistrationList*> m_current{nullptr};
  /// The number of sets walking a list of this device now.
  std::atomic<std::uint32_t> m_firing{0};
  /// Whether `m_retired` holds a list, so that the last set out knows to free it.
  std::atomic<bool> m_anyRetired{false};

  /// Held to replace the list and to free retired lists; never while a callback runs.
  std::mutex m_mutex;
  std::unique_ptr<const RegistrationList> m_list;
  std::vector<std::unique_ptr<const RegistrationList>> m_retired;
};

}  // namespace halsim
