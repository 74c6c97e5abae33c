#pragma once

// The persistent entries' file as the store sees it, and the one call that opens it: the
// store calls StartPersistence when its server starts with a persistence file name
// (implemented above the handle API, in src/persistence), and the running persistence calls
// back into the store through the functions of PersistentEntries.h.

#include <memory>
#include <string>

#include "ostrel/Handles.h"
#include "serverlink/PersistenceStatus.h"

namespace ostrel::detail {

/// The persistence of one instance while its server runs: made by StartPersistence, stopped
/// by the store's StopServer and Shutdown (under its server lock, after the network server
/// has stopped, so that the last clients' changes are in the last save).
class PersistenceHandle {
 public:
  virtual ~PersistenceHandle() = default;
  /// A persistent entry's value or flag changed. Called by setters under the entry's
  /// mutex: never blocks, never allocates, never calls back into the store.
  virtual void NotifyChanged() noexcept = 0;
  /// No more notices reach it, the last save is made and its thread ends. Called once.
  virtual void Stop() = 0;
  /// Where the file is, what it holds, the last save and the last error. Any thread.
  virtual PersistenceStatus Status() const = 0;
};

/// Opens `file` for `instance`: takes its lock, loads what it holds into the store, hooks
/// itself to the store's sets of persistent entries and starts saving. Failures are
/// reported as one line on standard error and kept in the status; it never throws and
/// never returns null (a persistence that is off still answers Status).
std::unique_ptr<PersistenceHandle> StartPersistence(InstanceHandle instance,
                                                    const std::string& file);

}  // namespace ostrel::detail
