#pragma once

// The functions on instance, entry and listener handles, which the Instance, Table and Entry
// classes wrap; each is a plain call that resolves its handle.
//
// Threads. Every call may be made from any thread. Listener callbacks run on one
// notifier thread that each instance owns, one at a time, in the order in which the
// changes were accepted by the store, never while the library holds a lock: a listener may
// call any function of the library (except the few that say otherwise). One change reaches
// the entry's own listeners first, then the prefix listeners, each in the order they were
// added. A listener that throws is reported on standard error once (at its first throw, so
// that one failing at every change cannot flood the log) and the notifier goes on with the
// next call.
//
// Paths. An entry's or table's place in the tree is its names from the root down joined by
// '/', for example "sim/DIO/DIO5/value". Leading, trailing and repeated '/' are ignored.
//
// Text. Every path and string the tree holds is valid UTF-8: a path (or prefix, table name
// or key) that is not names nothing, and the call that would make it refuses it (0, null);
// a string value that is not is stored, and heard, repaired, each maximal subpart of a bad
// sequence replaced by U+FFFD (docs/protocol.md, "Text").

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/EntryNotification.h"
#include "ostrel/Export.h"
#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel {

/// The process-wide default instance; made on first use, lives until the process ends.
OSTREL_API InstanceHandle GetDefaultInstance();
/// A new, empty instance (for tests and tools that need more than one tree).
OSTREL_API InstanceHandle CreateInstance();
/// Shuts an instance made by CreateInstance down and frees it; its handles become invalid
/// (calls with them find nothing). No other thread may be using the instance meanwhile,
/// except its own listeners, which are waited for. The default instance cannot be destroyed
/// (the call only shuts it down). Called from a listener of the instance itself, it only
/// shuts the instance down and says so on standard error; destroy it from another thread.
OSTREL_API void DestroyInstance(InstanceHandle instance);

/// The entry at `path`, made (without a value) if it does not exist yet. Returns 0 for an
/// invalid instance, an empty path or one that is not valid UTF-8.
OSTREL_API EntryHandle GetEntry(InstanceHandle instance, std::string_view path);
/// The entry at `path` if it exists, 0 otherwise; never makes one.
OSTREL_API EntryHandle FindEntry(InstanceHandle instance, std::string_view path);
/// The entry's full path; empty for an invalid handle.
OSTREL_API std::string GetEntryName(EntryHandle entry);
/// The entry's type: OSTREL_UNASSIGNED until its first value is set, then fixed, except that
/// a local set replaces a type that a remote client gave (see SetEntryValue).
OSTREL_API OSTREL_Type GetEntryType(EntryHandle entry);
/// The entry's value; null when it has none or the handle is invalid.
OSTREL_API std::shared_ptr<Value> GetEntryValue(EntryHandle entry);

/// Sets the entry's value as a local change. Returns false and changes nothing when the
/// handle is invalid, the value is null or unassigned, or the entry already holds a value of
/// another type that this process gave it. A value of another type does replace one whose
/// type came from a remote client (ApplyRemoteValue, a client's set): the process decides
/// what its entries hold, and the entry takes the new type from then on. Apart from the
/// value itself this makes no allocation unless a listener with kNotifyLocal covers the
/// entry.
OSTREL_API bool SetEntryValue(EntryHandle entry, std::shared_ptr<Value> value);
/// Sets the entry's value as a remote client's change: listeners with kNotifyRemote run,
/// and every connected client is sent the new value. Refused like SetEntryValue, and also
/// whenever the entry holds a value of another type, whoever gave it.
OSTREL_API bool ApplyRemoteValue(EntryHandle entry, std::shared_ptr<Value> value);

/// Marks the entry persistent (kept in the server's persistence file, so that its value is
/// back after a restart) or not. Off until set. A change of the flag of an entry with a
/// value reaches every client subscribed to it and schedules a save, as a change of its
/// value does; listeners do not hear it. An entry marked before its first value is saved
/// from its first value on. Returns false for an invalid handle.
OSTREL_API bool SetEntryPersistent(EntryHandle entry, bool persistent);
/// Whether the entry is marked persistent; false for an invalid handle.
OSTREL_API bool GetEntryPersistent(EntryHandle entry);

/// Adds a listener for one entry; returns its handle, or 0 when the entry is invalid or the
/// callback empty.
OSTREL_API ListenerHandle AddEntryListener(EntryHandle entry, EntryListenerCallback callback,
                                           unsigned int flags);
/// Adds a listener for every entry whose path starts with `prefix` (by whole names: prefix
/// "sim/PWM" covers "sim/PWM/PWM0/speed" but not "sim/PWMX/a"; the empty prefix covers all).
/// Returns 0 for a prefix that is not valid UTF-8, which could cover nothing.
OSTREL_API ListenerHandle AddPrefixListener(InstanceHandle instance, std::string_view prefix,
                                            EntryListenerCallback callback, unsigned int flags);
/// Removes a listener. A call of it already running is not waited for, unless this runs on
/// the notifier thread itself.
OSTREL_API void RemoveEntryListener(ListenerHandle listener);
/// Waits until every notification queued before this call has been delivered, or until
/// `timeoutSeconds` has passed. Returns true when the queue was drained, false on timeout or
/// for an invalid instance. From a listener of the instance, where it would wait for
/// itself, it returns false at once.
OSTREL_API bool WaitForNotifierQueue(InstanceHandle instance, double timeoutSeconds);

/// One entry as seen at one instant.
struct EntryInfo {
  EntryHandle entry = 0;
  std::string name;
  OSTREL_Type type = OSTREL_UNASSIGNED;
  std::shared_ptr<Value> value;
  /// The union of the flags of the listeners attached to this entry itself (not prefix
  /// listeners): kNotifyRemote set means a client's write reaches someone.
  unsigned int listenerFlags = 0;
  /// Whether the entry is marked persistent (SetEntryPersistent).
  bool persistent = false;
};

/// Every entry with a value under `prefix` (as for AddPrefixListener), sorted by path, all
/// read under one lock so that the list is consistent.
OSTREL_API std::vector<EntryInfo> GetEntryInfo(InstanceHandle instance, std::string_view prefix);
/// The number of entries in the instance, with or without a value.
OSTREL_API std::size_t GetEntryCount(InstanceHandle instance);

/// Starts the instance's network server, listening on `listenAddress` (empty: loopback
/// only) and `port`, with the persistence file `persistFilename` (empty: none; a relative
/// name resolves against the working directory now; OSTREL_PERSIST_FILE may move it, see
/// ServerOptionsFromEnvironment). The file is read before the first client is accepted:
/// each entry it holds comes back with its value, marked persistent. While the server
/// runs, changes of persistent entries are saved to it, and StopServer and Shutdown make a
/// last save. A failure to listen (port in use, say) is
/// reported as one line on standard error; the instance keeps working without a server.
/// A start while a server runs stops that server first, then starts anew with the new
/// settings. Refused, with a line on standard error, once the instance has been shut down.
OSTREL_API void StartServer(InstanceHandle instance, std::string_view persistFilename,
                            const char* listenAddress, unsigned int port);
/// Stops the instance's server, closing every connection; no-op when none runs.
OSTREL_API void StopServer(InstanceHandle instance);
/// Sets the shortest interval, in seconds, between two updates sent to one client (0.1 until
/// set). Kept for a later server when none runs. A value that is not a positive number is
/// refused with a line on standard error.
OSTREL_API void SetUpdateRate(InstanceHandle instance, double interval);

/// Stops the server and the notifier thread, dropping notifications not yet delivered.
/// Waits for a listener call that is running to end. Afterwards no listener of the instance
/// is called again: listeners added later are kept (AddEntryListener still returns a
/// handle) but never called. The tree stays readable and writable; the server cannot be
/// started again. Safe to call more than once. Meant for threads other than the notifier:
/// called from a listener, it marks the instance stopped without waiting for itself.
OSTREL_API void Shutdown(InstanceHandle instance);

/// What the server is doing, for tools and tests.
struct ServerStatus {
  bool running = false;
  /// The address and port actually listened on (port 0 asks for any free port).
  std::string address;
  unsigned int port = 0;
  /// The last start error, empty when none.
  std::string error;
  double updateRate = 0.0;
  std::size_t clients = 0;
};
OSTREL_API ServerStatus GetServerStatus(InstanceHandle instance);

}  // namespace ostrel
