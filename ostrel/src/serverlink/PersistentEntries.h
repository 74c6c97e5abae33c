#pragma once

// What the running persistence (src/persistence) asks of the store: the entries it loaded
// put back, a copy of every persistent entry for a save, and the hook through which the
// store tells it of changes. Resolved in handles/ like every function on a handle.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"
#include "serverlink/PersistedEntry.h"
#include "serverlink/PersistenceStatus.h"

namespace ostrel::detail {

class PersistenceHandle;

/// Puts a loaded entry back: sets `value` at `path` (made if missing) as a local value and
/// marks the entry persistent. No listener for client changes runs, and the type stays
/// lent as a client's is, so that the process's own later set of another type replaces it.
/// Refused (false) when the entry holds a value of another type that the process gave it:
/// the process decides what its entries hold (the entry is still marked persistent).
bool RestorePersistentEntry(InstanceHandle instance, std::string_view path,
                            std::shared_ptr<Value> value);
/// Every entry marked persistent that holds a value, each path with its value read under
/// the entry's lock. In no particular order.
std::vector<PersistedEntry> CopyPersistentEntries(InstanceHandle instance);
/// Makes `persistence` the one the instance's sets of persistent entries tell; null: none.
/// Once a call replacing it has returned, the one before is not called any more.
void SetPersistenceHook(InstanceHandle instance, PersistenceHandle* persistence);
/// The status of the instance's running persistence; nullopt when its server runs without
/// one, or no server runs. Takes no lock that the server's own stop holds.
std::optional<PersistenceStatus> GetPersistenceStatus(InstanceHandle instance);

}  // namespace ostrel::detail
