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

/// What became of a loaded entry.
enum class RestoreOutcome {
  kRestored,
  /// The path names nothing the store can hold (not UTF-8, no name).
  kBadPath,
  /// The tree holds the most entries a handle can address: the entry could not be made.
  kNoRoom,
  /// The process has already given the entry a value of another type, which it keeps.
  kOtherType,
};

/// Puts a loaded entry back at `path` (made if missing) and marks it persistent. An entry
/// the process has not set yet shows it as a local value whose type stays lent, as a
/// client's is: no listener for client changes runs, and the process's own later set of
/// another type replaces it. Either way the value waits to reach the process as a client's
/// write would, once the process has published its own start value and takes clients'
/// writes of the entry (store/InstanceStore.h, "Kept values"); saves keep it meanwhile.
RestoreOutcome RestorePersistentEntry(InstanceHandle instance, std::string_view path,
                                      std::shared_ptr<Value> value);
/// Every entry marked persistent that holds a value, each path with its value read under
/// the entry's lock: the kept value while one waits, the value held otherwise. In no
/// particular order.
std::vector<PersistedEntry> CopyPersistentEntries(InstanceHandle instance);
/// Makes `persistence` the one the instance's sets of persistent entries tell; null: none.
/// Once a call replacing it has returned, the one before is not called any more.
void SetPersistenceHook(InstanceHandle instance, PersistenceHandle* persistence);
/// The status of the instance's running persistence; nullopt when its server runs without
/// one, or no server runs. Takes no lock that the server's own stop holds.
std::optional<PersistenceStatus> GetPersistenceStatus(InstanceHandle instance);

}  // namespace ostrel::detail
