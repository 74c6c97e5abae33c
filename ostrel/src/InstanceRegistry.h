#pragma once

// The process's instances, one per slot of a fixed array of atomic pointers. Resolving a
// handle reads one slot without a lock; only making and freeing instances take the
// registry's lock.
//
// A handle is only resolved while its instance lives: DestroyInstance must not run while
// another thread still uses the instance (its own listeners excepted, which Shutdown waits
// for).

#include <cstdint>

#include "InstanceStore.h"
#include "ostrel/Handles.h"

namespace ostrel::detail {

/// The instance with this handle, or null.
InstanceStore* FindInstance(InstanceHandle instance) noexcept;
/// The instance of an entry or listener handle, or null.
InstanceStore* FindInstanceOf(uint32_t objectHandle) noexcept;

/// The default instance, made on first use.
InstanceHandle DefaultInstance();
/// A new instance, or 0 (with a line on standard error) when every slot is taken.
InstanceHandle NewInstance();
/// Shuts the instance down and frees it; only shuts the default instance down.
void DeleteInstance(InstanceHandle instance);

}  // namespace ostrel::detail
