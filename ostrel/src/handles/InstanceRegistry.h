#pragma once

// The process's instances, one per slot of a fixed array of atomic pointers. Resolving a
// handle reads one slot without a lock; only making and freeing instances take the
// registry's lock.
//
// A handle is only resolved while its instance lives: DestroyInstance must not run while
// another thread still uses the instance (its own listeners excepted, which Shutdown waits
// for).

#include <array>
#include <atomic>
#include <cstdint>

#include "ostrel/Handles.h"
#include "store/HandleCodec.h"
#include "store/InstanceStore.h"

namespace ostrel::detail {

/// The instances by slot; slot 0 stays empty so that no valid handle is 0. Written only by
/// InstanceRegistry.cpp, under its lock.
extern std::array<std::atomic<InstanceStore*>, kSlotCount> g_instanceSlots;

/// The instance with this handle, or null. Inline: every call on a table or entry starts
/// here.
inline InstanceStore* FindInstance(InstanceHandle instance) noexcept {
  InstanceStore* store = g_instanceSlots[SlotOfInstance(instance)].load(std::memory_order_acquire);
  return store != nullptr && store->Handle() == instance ? store : nullptr;
}
/// The instance of an entry or listener handle, or null.
inline InstanceStore* FindInstanceOf(uint32_t objectHandle) noexcept {
  InstanceStore* store =
      g_instanceSlots[SlotOfObject(objectHandle)].load(std::memory_order_acquire);
  return store != nullptr && ObjectGenerationOf(store->Handle()) == GenerationOfObject(objectHandle)
             ? store
             : nullptr;
}

/// The default instance, made on first use.
InstanceHandle DefaultInstance();
/// A new instance, or 0 (with a line on standard error) when every slot is taken.
InstanceHandle NewInstance();
/// Shuts the instance down and frees it; only shuts the default instance down.
void DeleteInstance(InstanceHandle instance);

}  // namespace ostrel::detail
