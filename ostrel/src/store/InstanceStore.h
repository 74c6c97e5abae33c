#pragma once

// Everything one instance holds: its tree, listeners, change observers, notifier and server.
//
// Locks. `m_mutex` guards the tree's shape, the listeners and the list of observers; each
// entry's own mutex guards its value and type (EntryRecord.h). A set finds its entry by
// handle without a lock and then, in one critical section, checks the type, swaps the
// value, queues notifications for the listeners that want the change and tells the
// observers, so that, for each entry, notifications and observer calls follow the order in
// which its sets were accepted. When nobody listens for the set and the entry already has a
// value, that critical section is the entry's mutex alone: setters of different entries do
// not wait for each other. Otherwise the set takes m_mutex first. Listener calls happen
// later on the notifier thread, outside every lock.
//
// Lock order: ServerControl's lock, then m_mutex, then an entry's mutex, then the
// notifier's lock. The server's Stop may remove its observer (m_mutex) while
// ServerControl's lock is held; nothing that holds m_mutex takes ServerControl's lock.
//
// Kept values. A value the persistence file kept for an entry the process takes clients'
// writes of (a simulated input: its listener writes the value into the simulation) must
// reach the process, not only the table: the process publishes its own start value first,
// which would otherwise replace the kept one and be saved over it. So a loaded value waits
// in the entry (EntryRecord::kept) and saves keep it, until
//   - the process has set its start value (its first set since the load, or a value it set
//     before) and someone listens for clients' writes to the entry: then it is set as a
//     client's write would be, the process hears it and its answer is what the table shows;
//   - a client writes the entry, or its persistent mark is cleared: the new state replaces
//     it;
//   - the process changes its own value again before anyone listens for clients' writes:
//     the entry is its output (or a value it keeps itself), and its values are saved.
// Sets of the same value as held change nothing here, so the republications a process makes
// of its start value (a channel published once per field) keep the kept value waiting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/SimulationClock.h"
#include "ostrel/Table.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/PersistedEntry.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/Playback.h"
#include "serverlink/RemoteSet.h"
#include "serverlink/RemoteWrites.h"
#include "serverlink/ServerControl.h"
#include "store/EntryTree.h"
#include "store/ListenerTable.h"
#include "store/Notifier.h"

namespace ostrel::detail {

class InstanceStore {
 public:
  explicit InstanceStore(InstanceHandle handle);
  InstanceStore(const InstanceStore&) = delete;
  InstanceStore& operator=(const InstanceStore&) = delete;
  /// Shuts the instance down before freeing it.
  ~InstanceStore();

  InstanceHandle Handle() const noexcept { return m_handle; }

  // Entries, by path or handle.
  EntryHandle GetEntry(std::string_view path);
  EntryHandle FindEntry(std::string_view path);
  std::string EntryName(EntryHandle entry);
  OSTREL_Type EntryType(EntryHandle entry);
  std::shared_ptr<Value> EntryValue(EntryHandle entry);
  /// Accepts a set unless the entry is unknown, the value null or unassigned, or of another
  /// type than the entry's.
  bool Commit(EntryHandle entry, std::shared_ptr<Value> value, bool remote);
  /// Commit for a boolean or double given by content: no Value is made unless a listener
  /// hears the set, and a set to the value held costs a comparison (inline, with no lock).
  bool CommitScalar(EntryHandle entry, const OSTREL_Value& value, bool remote) {
    if (value.type != OSTREL_BOOLEAN && value.type != OSTREL_DOUBLE) return false;
    // A client's write is checked on a value, as Commit does.
    if (remote) return Commit(entry, ScalarValue(value), true);
    // A set that would change nothing, and that nobody listens for, takes no lock.
    if (const EntryRecord* record = m_tree.EntryAt(entry);
        record != nullptr && record->mirror.Matches(value) &&
        !m_listeners.AnyInterested(*record, remote ? kNotifyRemote : kNotifyLocal) &&
        !record->keptWaiting.load(std::memory_order_relaxed)) {
      return true;
    }
    return CommitScalarLocked(entry, value, remote);
  }
  /// A replay's set (serverlink/RecordedValue.h): local, replacing a value of any type,
  /// the type left lent.
  bool CommitRecorded(EntryHandle entry, std::shared_ptr<Value> value);
  std::vector<EntryInfo> EntryInfos(std::string_view prefix);
  std::size_t EntryCount();

  // What a replay installs (serverlink/RemoteWrites.h, serverlink/Playback.h).
  void SetWritePolicy(std::shared_ptr<const RemoteWritePolicy> policy);
  /// The verdict on a client's `value` (null: any) for `path` by its path alone: the write
  /// policy's (accepted, read only or a bad value, with its line) or, without one, read only
  /// under the replay table (wire/Paths.h). No store lock is taken.
  RemoteSetResult CheckRemoteWrite(std::string_view path, const Value* value);
  /// Whether CheckRemoteWrite lets a client write `path`; no store lock is taken.
  bool RemoteWriteAllowed(std::string_view path);
  std::string RemoteWriteRefusal(std::string_view path);
  std::shared_ptr<const RemoteWritePolicy> WritePolicy();
  void SetPlayback(std::shared_ptr<PlaybackLink> link);
  std::shared_ptr<PlaybackLink> Playback();
  // What a host with a simulated clock serves (serverlink/ServedClock.h).
  void SetClock(std::shared_ptr<SimulationClock> clock, std::shared_ptr<void> service);
  std::shared_ptr<SimulationClock> Clock();

  // Persistent entries (see serverlink/PersistentEntries.h).
  /// Marks the entry persistent or not; a change of the flag of an entry with a value is a
  /// change for the observers and the persistence. False for an unknown handle.
  bool SetPersistent(EntryHandle entry, bool persistent);
  /// Whether the entry is marked persistent; no lock.
  bool Persistent(EntryHandle entry) const noexcept {
    const EntryRecord* record = m_tree.EntryAt(entry);
    return record != nullptr && record->persistent.load(std::memory_order_relaxed);
  }
  RestoreOutcome RestorePersistent(std::string_view path, std::shared_ptr<Value> value);
  std::vector<PersistedEntry> PersistentEntries();
  void SetPersistenceHook(PersistenceHandle* persistence);

  // Tables. A TableNode is only ever used with the store that made it.
  std::shared_ptr<Table> GetTable(std::string_view path);
  std::shared_ptr<Table> SubTable(TableNode& node, std::string_view name);
  /// Finds an existing entry of `node` itself without taking m_mutex (see EntryIndex.h);
  /// inline, as a publication looks up every entry it sets.
  EntryHandle TableEntry(TableNode& node, std::string_view key) {
    if (const EntryRecord* entry = node.index.Find(key)) return entry->handle;
    return FindOrMakeTableEntry(node, key);
  }
  std::vector<std::string> Keys(TableNode& node);
  std::vector<std::string> SubTableNames(TableNode& node);
  bool ContainsKey(TableNode& node, std::string_view key);
  bool ContainsSubTable(TableNode& node, std::string_view name);

  // Listeners.
  ListenerHandle AddEntryListener(EntryHandle entry, EntryListenerCallback callback,
                                  unsigned int flags);
  ListenerHandle AddPrefixListener(std::string_view prefix, EntryListenerCallback callback,
                                   unsigned int flags);
  void RemoveListener(ListenerHandle listener);
  bool WaitForNotifier(double timeoutSeconds) {
    return m_notifier.WaitUntilDrained(timeoutSeconds);
  }
  bool OnNotifierThread() const { return m_notifier.OnNotifierThread(); }
  /// See Notifier::AfterDelivered.
  bool AfterNotifications(std::function<void()> callback) {
    return m_notifier.AfterDelivered(std::move(callback));
  }

  // The server's hook.
  void AddObserver(ChangeObserver* observer);
  void RemoveObserver(ChangeObserver* observer);
  ServerControl& Server() noexcept { return m_server; }

  /// Stops the server, then the notifier; see ostrel::Shutdown.
  void Shutdown();

 private:
  /// CommitScalar past its lock-free check: the set may change the value or be heard.
  bool CommitScalarLocked(EntryHandle entry, const OSTREL_Value& value, bool remote);
  static std::shared_ptr<Value> ScalarValue(const OSTREL_Value& value) {
    return value.type == OSTREL_BOOLEAN
               ? Value::MakeBoolean(value.data.v_boolean != 0, value.last_change)
               : Value::MakeDouble(value.data.v_double, value.last_change);
  }
  /// TableEntry for a key the index does not hold: under m_mutex, found or made.
  EntryHandle FindOrMakeTableEntry(TableNode& node, std::string_view key);
  /// Queues the notifications a set of `entry` causes, with its value as now stored;
  /// m_mutex must be held.
  void QueueChange(EntryRecord& entry, unsigned int cause);
  /// What every set does once it has stored the value: the lock-free copy, then the
  /// listeners' notifications (when `tellListeners`), then the observers (when `changed`).
  void AfterStore(EntryRecord& record, bool changed, bool remote, bool tellListeners);
  /// Runs `apply(record, tellListeners, previous)` on the entry under the locks a set needs
  /// (see above); false for an unknown handle.
  template <class Apply>
  bool CommitUnder(EntryHandle entry, bool remote, Apply&& apply);
  /// Stores a value, not null or unassigned, if the type rule allows it: queues what
  /// listeners hear of it (when `tellListeners`: the instance's lock is then held), and
  /// tells the observers when the content changed. The entry's mutex must be held; the
  /// replaced value goes to `previous`, for the caller to let go of after the locks.
  bool StoreValue(EntryRecord& record, std::shared_ptr<Value> value, bool remote,
                  bool tellListeners, std::shared_ptr<Value>& previous);
  /// Tells every observer of a change to the value `record` now holds; the entry's mutex
  /// must be held.
  void NotifyObservers(const EntryRecord& record, bool remote);
  /// Sets the entry's persistent flag and tells of a change of it; m_mutex and the entry's
  /// mutex must be held.
  void MarkPersistentLocked(EntryRecord& record, bool persistent, bool remote);
  /// Tells the persistence of a change to a persistent entry; the entry's mutex is held.
  void NotifyPersistence() noexcept {
    if (PersistenceHandle* persistence = m_persistence.load(std::memory_order_acquire)) {
      persistence->NotifyChanged();
    }
  }
  /// Makes `observers` the list sets tell; m_mutex must be held.
  void PublishObservers(std::vector<ChangeObserver*> observers);
  /// Why no client may write `record`, or nullopt: it is an output, an entry whose value
  /// the process gives (its type is the process's own) and that nobody listens to for
  /// clients' writes, so that a client's value would show what the process does not hold.
  /// m_mutex and the entry's mutex must be held.
  std::optional<std::string> OutputRefusal(const EntryRecord& record) const;
  /// Commit for a client's write: every check of ApplyRemoteSet, under both locks.
  bool CommitRemote(EntryHandle entry, std::shared_ptr<Value> value);
  /// Whether someone listens for clients' writes to `record`; m_mutex must be held.
  bool TakesRemoteWrites(const EntryRecord& record) const noexcept {
    return (m_listeners.FlagsFor(record) & kNotifyRemote) != 0;
  }
  /// What a set of `record` (stored, `changed` or not) does to a kept value that waits (see
  /// "Kept values"); `tellListeners` says whether m_mutex is held, which a delivery needs.
  /// The entry's mutex must be held.
  void AfterSetOfKept(EntryRecord& record, bool changed, bool remote, bool tellListeners);
  /// Sets the kept value as a client's write once the process has given its start value and
  /// someone takes clients' writes; m_mutex and the entry's mutex must be held.
  void DeliverKeptIfDue(EntryRecord& record);
  /// Forgets the kept value of `record`; its mutex must be held.
  static void DropKept(EntryRecord& record) noexcept;

  const InstanceHandle m_handle;
  std::mutex m_mutex;
  EntryTree m_tree;
  ListenerTable m_listeners;
  /// The observers; replaced, never changed in place, so that a set reads the current list
  /// through m_observerList without m_mutex.
  std::unique_ptr<const std::vector<ChangeObserver*>> m_observers;
  std::atomic<const std::vector<ChangeObserver*>*> m_observerList{nullptr};
  /// Every entry ever marked persistent, in the order marked; guarded by m_mutex.
  std::vector<EntryRecord*> m_persistentEntries;
  /// What sets of persistent entries tell; replaced under m_mutex (SetPersistenceHook).
  std::atomic<PersistenceHandle*> m_persistence{nullptr};
  /// Guards m_writePolicy, m_playback and the clock alone: no other lock is taken while it
  /// is held.
  std::mutex m_installedMutex;
  std::shared_ptr<const RemoteWritePolicy> m_writePolicy;
  std::shared_ptr<PlaybackLink> m_playback;
  std::shared_ptr<SimulationClock> m_clock;
  std::shared_ptr<void> m_clockService;
  ServerControl m_server;
  /// Declared last so that it is joined first: queued notifications point into m_tree.
  Notifier m_notifier;

  // A client's set in one critical section; see RemoteSet.h.
 public:
  RemoteSetResult ApplyRemoteSet(std::string_view path, std::shared_ptr<Value> value,
                                 std::size_t maxEntries, std::optional<bool> persistent);
  RemoteSetResult ApplyRemotePersist(std::string_view path, bool persistent);
  /// Whether a persistence file keeps the persistent entries: the server runs with one, and
  /// its persistence is on. Takes no store lock.
  bool PersistenceKept() const;
};

}  // namespace ostrel::detail
