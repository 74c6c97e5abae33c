#include "handles/InstanceRegistry.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "store/HandleCodec.h"

namespace ostrel::detail {

std::array<std::atomic<InstanceStore*>, kSlotCount> g_instanceSlots{};

namespace {

std::mutex g_registryMutex;
/// Guarded by g_registryMutex.
std::array<uint32_t, kSlotCount> g_generations{};
/// Guarded by g_registryMutex: where the search for a free slot starts, so that a freed
/// slot is reused as late as possible.
uint32_t g_nextSlot = 1;
std::atomic<InstanceHandle> g_default{0};

/// Made on first use; g_registryMutex must be held.
InstanceHandle MakeInstanceLocked() {
  for (uint32_t tried = 1; tried < kSlotCount; ++tried) {
    const uint32_t slot = g_nextSlot;
    g_nextSlot = slot + 1 == kSlotCount ? 1 : slot + 1;
    if (g_instanceSlots[slot].load(std::memory_order_relaxed) != nullptr) continue;
    const uint32_t generation = ++g_generations[slot];
    const InstanceHandle handle = MakeInstanceHandle(slot, generation);
    g_instanceSlots[slot].store(new InstanceStore{handle}, std::memory_order_release);
    return handle;
  }
  return 0;
}

/// At process exit every live instance is shut down, so that no notifier or server thread
/// outlives the static objects its listeners may use. The stores themselves are not freed:
/// static objects of other libraries destroyed later may still call in, and find a shut-down
/// but intact instance; they stay reachable from g_instanceSlots, so no leak is reported.
///
/// Being a static of this library, it is made when the library is loaded, before any static
/// of a program or library that uses it, and so destroyed after all of theirs.
struct ShutdownAtExit {
  ShutdownAtExit() = default;
  ShutdownAtExit(const ShutdownAtExit&) = delete;
  ShutdownAtExit& operator=(const ShutdownAtExit&) = delete;
  ~ShutdownAtExit() {
    for (auto& slot : g_instanceSlots) {
      if (InstanceStore* store = slot.load(std::memory_order_acquire); store != nullptr) {
        store->Shutdown();
      }
    }
  }
};
const ShutdownAtExit g_shutdownAtExit;

}  // namespace

InstanceHandle DefaultInstance() {
  if (const InstanceHandle handle = g_default.load(std::memory_order_acquire); handle != 0) {
    return handle;
  }
  std::lock_guard lock{g_registryMutex};
  InstanceHandle handle = g_default.load(std::memory_order_relaxed);
  if (handle == 0) {
    handle = MakeInstanceLocked();
    g_default.store(handle, std::memory_order_release);
  }
  return handle;
}

InstanceHandle NewInstance() {
  std::lock_guard lock{g_registryMutex};
  const InstanceHandle handle = MakeInstanceLocked();
  if (handle == 0) {
    std::fputs("ostrel: cannot create an instance: all 255 are in use; destroy unused ones\n",
               stderr);
  }
  return handle;
}

void DeleteInstance(InstanceHandle instance) {
  InstanceStore* store = FindInstance(instance);
  if (store == nullptr) return;
  if (instance == g_default.load(std::memory_order_acquire)) {
    store->Shutdown();
    return;
  }
  if (store->OnNotifierThread()) {
    // Freeing the instance would pull the notifier thread's own state from under it.
    store->Shutdown();
    std::fputs(
        "ostrel: DestroyInstance called from a listener of that instance; it was shut down "
        "but not freed: destroy it from another thread\n",
        stderr);
    return;
  }
  // Shut down while the handle still resolves, so that a running listener and the server's
  // stop can still reach the instance.
  store->Shutdown();
  {
    std::lock_guard lock{g_registryMutex};
    auto& slot = g_instanceSlots[SlotOfInstance(instance)];
    if (slot.load(std::memory_order_relaxed) != store) return;
    slot.store(nullptr, std::memory_order_release);
  }
  delete store;
}

}  // namespace ostrel::detail
