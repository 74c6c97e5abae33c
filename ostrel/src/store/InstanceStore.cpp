#include "store/InstanceStore.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "wire/PathNames.h"
#include "wire/Paths.h"
#include "wire/Utf8.h"

namespace ostrel::detail {
namespace {

/// Whether a set of a value of type `given` may replace what `entry` holds: always when the
/// entry has no type yet or the type is the same. Of another type, only a set made in this
/// process on an entry whose type a remote client gave it: the process that serves the
/// table decides what its entries are, and a client that wrote first must not lock it out.
bool TypeRuleAllows(const EntryRecord& entry, OSTREL_Type given, bool remote) noexcept {
  if (entry.type == OSTREL_UNASSIGNED || entry.type == given) return true;
  return !remote && entry.typeFromRemote;
}

/// Applies the type rule to a set of `given` about to be stored: false when it is refused;
/// otherwise the entry takes the type, and notes whose it is.
bool AcceptType(EntryRecord& entry, OSTREL_Type given, bool remote) noexcept {
  if (!TypeRuleAllows(entry, given, remote)) return false;
  entry.type = given;
  // Once the process has set a value, the type is its own; a client's first value only
  // lends its type until then.
  if (!remote) {
    entry.typeFromRemote = false;
  } else if (!entry.value) {
    entry.typeFromRemote = true;
  }
  return true;
}

/// The table's text rule at its doors (wire/Utf8.h): a name that is not UTF-8 names
/// nothing, and a string value that is not is repaired before anything holds it.
bool ValidName(std::string_view path) noexcept { return wire::IsValidUtf8(path); }

void RepairText(std::shared_ptr<Value>& value) {
  if (value && value->IsString() && !wire::IsValidUtf8(value->GetString())) {
    value = Value::MakeString(wire::RepairUtf8(value->GetString()), value->time());
  }
}

}  // namespace

InstanceStore::InstanceStore(InstanceHandle handle)
    : m_handle{handle}, m_tree{handle}, m_listeners{handle}, m_server{handle} {}

InstanceStore::~InstanceStore() { Shutdown(); }

EntryHandle InstanceStore::GetEntry(std::string_view path) {
  if (!ValidName(path)) return 0;
  std::lock_guard lock{m_mutex};
  const EntryRecord* entry = m_tree.GetOrMakeEntry(m_tree.Root(), path);
  return entry != nullptr ? entry->handle : 0;
}

EntryHandle InstanceStore::FindEntry(std::string_view path) {
  std::lock_guard lock{m_mutex};
  const EntryRecord* entry = EntryTree::FindEntry(m_tree.Root(), path);
  return entry != nullptr ? entry->handle : 0;
}

std::string InstanceStore::EntryName(EntryHandle entry) {
  const EntryRecord* record = m_tree.EntryAt(entry);
  return record != nullptr ? record->path : std::string{};
}

OSTREL_Type InstanceStore::EntryType(EntryHandle entry) {
  const EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr) return OSTREL_UNASSIGNED;
  std::lock_guard lock{record->mutex};
  return record->type;
}

std::shared_ptr<Value> InstanceStore::EntryValue(EntryHandle entry) {
  EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr) return nullptr;
  std::lock_guard lock{record->mutex};
  return record->value.Shared();
}

template <class Apply>
bool InstanceStore::CommitUnder(EntryHandle entry, bool remote, Apply&& apply) {
  EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr) return false;
  const unsigned int cause = remote ? kNotifyRemote : kNotifyLocal;
  // The replaced value is let go of after the locks are released.
  std::shared_ptr<Value> previous;
  {
    // Nobody to tell and a value held already: the entry's own mutex is enough.
    std::lock_guard entryLock{record->mutex};
    if (record->hasValue.load(std::memory_order_relaxed) &&
        !m_listeners.AnyInterested(*record, cause) &&
        !record->keptWaiting.load(std::memory_order_relaxed)) {
      return apply(*record, false, previous);
    }
  }
  // A listener may hear the set, or this is the entry's first value (which a prefix
  // listener being added must either find or hear of), or a kept value waits (which may be
  // delivered now): the instance's lock orders it with listeners coming and going.
  std::lock_guard lock{m_mutex};
  std::lock_guard entryLock{record->mutex};
  return apply(*record, true, previous);
}

bool InstanceStore::Commit(EntryHandle entry, std::shared_ptr<Value> value, bool remote) {
  if (!value || value->type() == OSTREL_UNASSIGNED) return false;
  RepairText(value);
  if (remote) return CommitRemote(entry, std::move(value));
  return CommitUnder(
      entry, remote,
      [&](EntryRecord& record, bool tellListeners, std::shared_ptr<Value>& previous) {
        return StoreValue(record, std::move(value), remote, tellListeners, previous);
      });
}

bool InstanceStore::CommitRemote(EntryHandle entry, std::shared_ptr<Value> value) {
  EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr ||
      CheckRemoteWrite(record->path, value.get()).outcome != RemoteSetOutcome::kAccepted) {
    return false;
  }
  // The replaced value is let go of after the locks are released.
  std::shared_ptr<Value> previous;
  std::lock_guard lock{m_mutex};
  std::lock_guard entryLock{record->mutex};
  if (OutputRefusal(*record)) return false;
  return StoreValue(*record, std::move(value), true, true, previous);
}

std::optional<std::string> InstanceStore::OutputRefusal(const EntryRecord& record) const {
  if (!record.value || record.typeFromRemote) return std::nullopt;
  if ((m_listeners.FlagsFor(record) & kNotifyRemote) != 0) return std::nullopt;
  return record.path +
         " is read only: the process that serves this table publishes it and takes no writes "
         "from clients";
}

bool InstanceStore::StoreValue(EntryRecord& record, std::shared_ptr<Value> value, bool remote,
                               bool tellListeners, std::shared_ptr<Value>& previous) {
  if (!AcceptType(record, value->type(), remote)) return false;
  // Listeners hear every set (a publication rewrites whole channels), but clients only
  // need to hear of values that differ.
  const bool changed = !record.value.Holds(*value);
  record.value.Set(std::move(value), previous);
  AfterStore(record, changed, remote, tellListeners);
  if (record.keptWaiting.load(std::memory_order_relaxed)) {
    AfterSetOfKept(record, changed, remote, tellListeners);
  }
  return true;
}

void InstanceStore::AfterSetOfKept(EntryRecord& record, bool changed, bool remote,
                                   bool tellListeners) {
  if (remote) return DropKept(record);  // a client's value replaces it
  if (!record.keptStartSeen) {
    record.keptStartSeen = true;  // the process's start value
  } else if (changed) {
    // The process changed its own value before anyone took clients' writes: the entry is
    // its output, or a value it keeps itself, and its values are what is saved.
    return DropKept(record);
  }
  if (tellListeners) DeliverKeptIfDue(record);
}

void InstanceStore::DeliverKeptIfDue(EntryRecord& record) {
  if (!record.keptWaiting.load(std::memory_order_relaxed) || !record.keptStartSeen ||
      !TakesRemoteWrites(record)) {
    return;
  }
  std::shared_ptr<Value> kept = std::move(record.kept);
  DropKept(record);
  if (kept->type() != record.type) {
    // The process decides what its entries hold; the next save keeps its value.
    const std::string line = "ostrel: persistence: " + record.path + ": the kept " +
                             std::string{TypeName(kept->type())} +
                             " is not given to the process, which holds a " +
                             std::string{TypeName(record.type)} + " there\n";
    std::fputs(line.c_str(), stderr);
    return;
  }
  // As a client's write: the process's listeners hear it and answer with what it holds.
  // (The value replaced goes here, under the locks: this happens once per kept entry.)
  std::shared_ptr<Value> previous;
  StoreValue(record, std::move(kept), true, true, previous);
}

void InstanceStore::DropKept(EntryRecord& record) noexcept {
  record.kept.reset();
  record.keptStartSeen = false;
  record.keptWaiting.store(false, std::memory_order_relaxed);
}

bool InstanceStore::CommitRecorded(EntryHandle entry, std::shared_ptr<Value> value) {
  if (!value || value->type() == OSTREL_UNASSIGNED) return false;
  RepairText(value);
  return CommitUnder(
      entry, false, [&](EntryRecord& record, bool tellListeners, std::shared_ptr<Value>& previous) {
        // Lent before the type rule runs, so that it lets any type replace the one held,
        // and lent again after it, so that the next recorded type may replace this one.
        record.typeFromRemote = true;
        const bool stored = StoreValue(record, std::move(value), false, tellListeners, previous);
        record.typeFromRemote = true;
        return stored;
      });
}

void InstanceStore::SetWritePolicy(std::shared_ptr<const RemoteWritePolicy> policy) {
  std::lock_guard lock{m_installedMutex};
  m_writePolicy = std::move(policy);
}

std::shared_ptr<const RemoteWritePolicy> InstanceStore::WritePolicy() {
  std::lock_guard lock{m_installedMutex};
  return m_writePolicy;
}

namespace {

/// Whether `path` lies in the replay table on a server that replays nothing (no policy that
/// rules that table), where no client may write.
bool ReservedForAReplay(const RemoteWritePolicy* policy, std::string_view path) noexcept {
  return wire::InReplayTable(path) && (policy == nullptr || !policy->RulesReplayTable());
}

}  // namespace

RemoteSetResult InstanceStore::CheckRemoteWrite(std::string_view path, const Value* value) {
  const std::shared_ptr<const RemoteWritePolicy> policy = WritePolicy();
  if (ReservedForAReplay(policy.get(), path)) {
    return {RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, RemoteWriteRefusal(path)};
  }
  if (!policy) return {RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, {}};
  if (!policy->AllowsRemoteWrite(path)) {
    return {RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, policy->RefusalLine(path)};
  }
  if (value != nullptr) {
    if (auto why = policy->RefuseValue(path, *value)) {
      return {RemoteSetOutcome::kBadValue, OSTREL_UNASSIGNED, std::move(*why)};
    }
  }
  return {RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, {}};
}

bool InstanceStore::RemoteWriteAllowed(std::string_view path) {
  const std::shared_ptr<const RemoteWritePolicy> policy = WritePolicy();
  if (ReservedForAReplay(policy.get(), path)) return false;
  return !policy || policy->AllowsRemoteWrite(path);
}

std::string InstanceStore::RemoteWriteRefusal(std::string_view path) {
  const std::shared_ptr<const RemoteWritePolicy> policy = WritePolicy();
  if (ReservedForAReplay(policy.get(), path)) {
    return std::string{path} + " is read only: " + std::string{wire::kReplayTableName} +
           "/ is the table of a replayed recording, and this server replays none";
  }
  return policy ? policy->RefusalLine(path) : std::string{path} + " is read only";
}

void InstanceStore::SetPlayback(std::shared_ptr<PlaybackLink> link) {
  // The link replaced is let go of after the lock is released.
  std::shared_ptr<PlaybackLink> previous;
  std::lock_guard lock{m_installedMutex};
  previous = std::exchange(m_playback, std::move(link));
}

void InstanceStore::SetClock(std::shared_ptr<SimulationClock> clock,
                             std::shared_ptr<void> service) {
  // The ones replaced are let go of after the lock is released.
  std::shared_ptr<SimulationClock> previousClock;
  std::shared_ptr<void> previousService;
  std::lock_guard lock{m_installedMutex};
  previousClock = std::exchange(m_clock, std::move(clock));
  previousService = std::exchange(m_clockService, std::move(service));
}

std::shared_ptr<SimulationClock> InstanceStore::Clock() {
  std::lock_guard lock{m_installedMutex};
  return m_clock;
}

std::shared_ptr<PlaybackLink> InstanceStore::Playback() {
  std::lock_guard lock{m_installedMutex};
  return m_playback;
}

bool InstanceStore::CommitScalarLocked(EntryHandle entry, const OSTREL_Value& value, bool remote) {
  return CommitUnder(
      entry, remote,
      [&](EntryRecord& record, bool tellListeners, std::shared_ptr<Value>& previous) {
        if (!AcceptType(record, value.type, remote)) return false;
        const bool changed = !record.value.Holds(value);
        record.value.SetScalar(value, previous);
        AfterStore(record, changed, remote, tellListeners);
        if (record.keptWaiting.load(std::memory_order_relaxed)) {
          AfterSetOfKept(record, changed, remote, tellListeners);
        }
        return true;
      });
}

void InstanceStore::AfterStore(EntryRecord& record, bool changed, bool remote, bool tellListeners) {
  record.mirror.Publish(record.value.Plain());
  record.hasValue.store(true, std::memory_order_release);
  // Queued only now that the value is stored, the mirror included: the notifier may run a
  // listener at once, and a listener that sets the entry back (a write-back that drops the
  // value) must not find the old value in the mirror and take its set for a no-op.
  if (tellListeners) QueueChange(record, remote ? kNotifyRemote : kNotifyLocal);
  if (changed) {
    NotifyObservers(record, remote);
    if (record.persistent.load(std::memory_order_relaxed)) NotifyPersistence();
  }
}

void InstanceStore::NotifyObservers(const EntryRecord& record, bool remote) {
  const std::vector<ChangeObserver*>* observers = m_observerList.load(std::memory_order_acquire);
  if (observers == nullptr) return;
  const ChangedValue value{record.value.Plain(), record.value.Held()};
  for (ChangeObserver* observer : *observers) {
    observer->OnEntryChanged(record.handle, remote, value);
  }
}

void InstanceStore::QueueChange(EntryRecord& entry, unsigned int cause) {
  // The shared Value of a boolean or double is made only when a listener hears the set
  // (once, for all of them).
  m_listeners.ForEachInterested(entry, cause, [&](const std::shared_ptr<ListenerRecord>& l) {
    m_notifier.Push({l, entry.handle, &entry.path, entry.value.Shared(), cause});
  });
}

std::vector<EntryInfo> InstanceStore::EntryInfos(std::string_view prefix) {
  std::lock_guard lock{m_mutex};
  const std::vector<EntryRecord*> records = m_tree.CollectWithValue(prefix);
  std::vector<EntryInfo> infos;
  infos.reserve(records.size());
  for (EntryRecord* record : records) {
    std::lock_guard entryLock{record->mutex};
    infos.push_back({record->handle, record->path, record->type, record->value.Shared(),
                     m_listeners.FlagsFor(*record),
                     record->persistent.load(std::memory_order_relaxed)});
  }
  return infos;
}

bool InstanceStore::SetPersistent(EntryHandle entry, bool persistent) {
  EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr) return false;
  std::lock_guard lock{m_mutex};
  std::lock_guard entryLock{record->mutex};
  MarkPersistentLocked(*record, persistent, false);
  return true;
}

void InstanceStore::MarkPersistentLocked(EntryRecord& record, bool persistent, bool remote) {
  if (record.persistent.load(std::memory_order_relaxed) == persistent) return;
  if (!persistent) DropKept(record);  // nothing is kept for it any more
  // Listed before the flag is raised, so that SetPersistenceHook, walking the list under
  // m_mutex, meets every entry whose setter may call the hook.
  if (persistent && !record.listedPersistent) {
    m_persistentEntries.push_back(&record);
    record.listedPersistent = true;
  }
  record.persistent.store(persistent, std::memory_order_relaxed);
  // Without a value the entry is in no update and no file yet.
  if (!record.value) return;
  NotifyObservers(record, remote);
  NotifyPersistence();
}

// A loaded entry comes back marked persistent, its value waiting for the process (see "Kept
// values"). An entry the process has not set yet shows it as a local value whose type stays
// lent, as a client's is: no listener for client changes runs, and the process may still
// give the entry another type. An entry the process has set keeps showing the process's
// value until the kept one reaches the process.
RestoreOutcome InstanceStore::RestorePersistent(std::string_view path,
                                                std::shared_ptr<Value> value) {
  if (!value || value->type() == OSTREL_UNASSIGNED || !ValidName(path)) {
    return RestoreOutcome::kBadPath;
  }
  RepairText(value);
  // The replaced value is let go of after the locks are released.
  std::shared_ptr<Value> previous;
  std::lock_guard lock{m_mutex};
  EntryRecord* record = m_tree.GetOrMakeEntry(m_tree.Root(), path);
  if (record == nullptr) {
    return SplitLastName(path).last.empty() ? RestoreOutcome::kBadPath : RestoreOutcome::kNoRoom;
  }
  std::lock_guard entryLock{record->mutex};
  const bool processValue = record->value && !record->typeFromRemote;
  if (processValue && record->type != value->type()) {
    MarkPersistentLocked(*record, true, false);
    return RestoreOutcome::kOtherType;
  }
  if (!processValue) {
    AcceptType(*record, value->type(), false);
    record->typeFromRemote = true;
    const bool changed = !record->value.Holds(*value);
    record->value.Set(value, previous);
    AfterStore(*record, changed, false, true);
  }
  MarkPersistentLocked(*record, true, false);
  record->kept = std::move(value);
  record->keptStartSeen = processValue;
  record->keptWaiting.store(true, std::memory_order_relaxed);
  DeliverKeptIfDue(*record);
  return RestoreOutcome::kRestored;
}

std::vector<PersistedEntry> InstanceStore::PersistentEntries() {
  std::vector<EntryRecord*> listed;
  {
    std::lock_guard lock{m_mutex};
    listed = m_persistentEntries;
  }
  // Each entry is read under its own mutex: a save holds up no setter but the one of the
  // entry being copied, and that for one copy.
  std::vector<PersistedEntry> entries;
  entries.reserve(listed.size());
  for (EntryRecord* record : listed) {
    std::lock_guard entryLock{record->mutex};
    if (!record->persistent.load(std::memory_order_relaxed) || !record->value) continue;
    // A kept value that has not reached the process yet is what the file keeps.
    entries.push_back({record->path, record->kept ? record->kept : record->value.Shared()});
  }
  return entries;
}

void InstanceStore::SetPersistenceHook(PersistenceHandle* persistence) {
  std::lock_guard lock{m_mutex};
  m_persistence.store(persistence, std::memory_order_release);
  // A setter calls the hook under its entry's mutex, and only for an entry in the list:
  // once each of their mutexes has been held here, no setter still uses the one before.
  for (EntryRecord* record : m_persistentEntries) std::lock_guard entryLock{record->mutex};
}

std::size_t InstanceStore::EntryCount() {
  std::lock_guard lock{m_mutex};
  return m_tree.Count();
}

std::shared_ptr<Table> InstanceStore::GetTable(std::string_view path) {
  if (!ValidName(path)) return nullptr;
  std::lock_guard lock{m_mutex};
  return m_tree.GetOrMakeNode(m_tree.Root(), path).table;
}

std::shared_ptr<Table> InstanceStore::SubTable(TableNode& node, std::string_view name) {
  if (!ValidName(name)) return nullptr;
  std::lock_guard lock{m_mutex};
  return m_tree.GetOrMakeNode(node, name).table;
}

EntryHandle InstanceStore::FindOrMakeTableEntry(TableNode& node, std::string_view key) {
  if (!ValidName(key)) return 0;
  std::lock_guard lock{m_mutex};
  const EntryRecord* entry = m_tree.GetOrMakeEntry(node, key);
  return entry != nullptr ? entry->handle : 0;
}

std::vector<std::string> InstanceStore::Keys(TableNode& node) {
  std::lock_guard lock{m_mutex};
  std::vector<std::string> keys;
  for (const auto& [key, entry] : node.entries) {
    if (entry->hasValue.load(std::memory_order_acquire)) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> InstanceStore::SubTableNames(TableNode& node) {
  std::lock_guard lock{m_mutex};
  std::vector<std::string> names;
  names.reserve(node.children.size());
  for (const auto& [name, child] : node.children) names.push_back(name);
  return names;
}

bool InstanceStore::ContainsKey(TableNode& node, std::string_view key) {
  std::lock_guard lock{m_mutex};
  const EntryRecord* entry = EntryTree::FindEntry(node, key);
  return entry != nullptr && entry->hasValue.load(std::memory_order_acquire);
}

bool InstanceStore::ContainsSubTable(TableNode& node, std::string_view name) {
  if (SplitLastName(name).last.empty()) return false;
  std::lock_guard lock{m_mutex};
  return EntryTree::FindNode(node, name) != nullptr;
}

ListenerHandle InstanceStore::AddEntryListener(EntryHandle entry, EntryListenerCallback callback,
                                               unsigned int flags) {
  if (!callback) return 0;
  std::lock_guard lock{m_mutex};
  EntryRecord* record = m_tree.EntryAt(entry);
  if (record == nullptr) return 0;
  auto listener = m_listeners.AddEntryListener(*record, std::move(callback), flags);
  if (!listener) return 0;
  m_notifier.Start();
  std::lock_guard entryLock{record->mutex};
  if ((flags & kNotifyImmediate) != 0 && record->value) {
    m_notifier.Push(
        {listener, record->handle, &record->path, record->value.Shared(), kNotifyImmediate});
  }
  // Someone takes clients' writes now: a kept value may go to the process.
  if ((flags & kNotifyRemote) != 0) DeliverKeptIfDue(*record);
  return listener->handle;
}

ListenerHandle InstanceStore::AddPrefixListener(std::string_view prefix,
                                                EntryListenerCallback callback,
                                                unsigned int flags) {
  if (!callback || !ValidName(prefix)) return 0;
  std::string normalized = NormalizePath(prefix);
  std::lock_guard lock{m_mutex};
  auto listener = m_listeners.AddPrefixListener(std::move(normalized), std::move(callback), flags);
  if (!listener) return 0;
  m_notifier.Start();
  if ((flags & kNotifyImmediate) != 0) {
    for (EntryRecord* record : m_tree.CollectWithValue(listener->prefix)) {
      std::lock_guard entryLock{record->mutex};
      m_notifier.Push(
          {listener, record->handle, &record->path, record->value.Shared(), kNotifyImmediate});
    }
  }
  // Someone takes clients' writes under the prefix now: kept values may go to the process.
  // Only persistent entries keep one, and they are all listed.
  if ((flags & kNotifyRemote) != 0) {
    for (EntryRecord* record : m_persistentEntries) {
      if (!PrefixCovers(listener->prefix, record->path)) continue;
      std::lock_guard entryLock{record->mutex};
      DeliverKeptIfDue(*record);
    }
  }
  return listener->handle;
}

void InstanceStore::RemoveListener(ListenerHandle listener) {
  std::shared_ptr<ListenerRecord> removed;
  {
    std::lock_guard lock{m_mutex};
    removed = m_listeners.Remove(listener);
  }
}

void InstanceStore::AddObserver(ChangeObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard lock{m_mutex};
  std::vector<ChangeObserver*> observers =
      m_observers ? *m_observers : std::vector<ChangeObserver*>{};
  if (std::find(observers.begin(), observers.end(), observer) != observers.end()) return;
  observers.push_back(observer);
  PublishObservers(std::move(observers));
}

void InstanceStore::RemoveObserver(ChangeObserver* observer) {
  std::lock_guard lock{m_mutex};
  if (!m_observers) return;
  std::vector<ChangeObserver*> observers = *m_observers;
  if (std::erase(observers, observer) == 0) return;
  PublishObservers(std::move(observers));
}

void InstanceStore::PublishObservers(std::vector<ChangeObserver*> observers) {
  auto next = std::make_unique<const std::vector<ChangeObserver*>>(std::move(observers));
  m_observerList.store(next.get(), std::memory_order_release);
  // A set reads the list under its entry's mutex and tells the observers before letting go
  // of it: once every entry's mutex has been held here, no set still uses the old list, so
  // it may go, and a removed observer is not called any more.
  m_tree.ForEach([](EntryRecord& entry) { std::lock_guard entryLock{entry.mutex}; });
  m_observers = std::move(next);
}

void InstanceStore::Shutdown() {
  m_server.Shutdown();
  m_notifier.Stop();
}

// A client's set in one critical section: found or made under the instance's lock (the
// tree's shape), then checked and committed under the entry's mutex as Commit does for a
// remote write with listeners to tell.
RemoteSetResult InstanceStore::ApplyRemoteSet(std::string_view path, std::shared_ptr<Value> value,
                                              std::size_t maxEntries,
                                              std::optional<bool> persistent) {
  if (!ValidName(path)) return {RemoteSetOutcome::kBadPath, OSTREL_UNASSIGNED, {}};
  RepairText(value);
  // The replaced value is let go of after the locks are released.
  std::shared_ptr<Value> previous;
  if (RemoteSetResult check = CheckRemoteWrite(path, value.get());
      check.outcome != RemoteSetOutcome::kAccepted) {
    return check;
  }
  // Asked before the locks: the persistence's status has a lock of its own.
  const bool markRefused = persistent == true && !PersistenceKept();
  std::lock_guard lock{m_mutex};
  EntryRecord* record = EntryTree::FindEntry(m_tree.Root(), path);
  if (record == nullptr) {
    if (m_tree.Count() >= maxEntries)
      return {RemoteSetOutcome::kTooManyEntries, OSTREL_UNASSIGNED, {}};
    // Nothing is made for a set that is refused whole.
    if (markRefused) return {RemoteSetOutcome::kPersistenceOff, OSTREL_UNASSIGNED, {}};
    record = m_tree.GetOrMakeEntry(m_tree.Root(), path);
    if (record == nullptr) return {RemoteSetOutcome::kBadPath, OSTREL_UNASSIGNED, {}};
  }
  std::lock_guard entryLock{record->mutex};
  if (auto refusal = OutputRefusal(*record)) {
    return {RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, std::move(*refusal)};
  }
  if (!value || value->type() == OSTREL_UNASSIGNED ||
      !TypeRuleAllows(*record, value->type(), true)) {
    return {RemoteSetOutcome::kTypeMismatch, record->type, {}};
  }
  if (markRefused) return {RemoteSetOutcome::kPersistenceOff, OSTREL_UNASSIGNED, {}};
  StoreValue(*record, std::move(value), true, true, previous);
  // The flag goes with the value it came with, in the same step.
  if (persistent) MarkPersistentLocked(*record, *persistent, true);
  return {RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, {}};
}

// A client's persist: the entry must hold a value (entries without one are invisible to
// clients) and be one a client may write, for an output's value is the process's to give.
RemoteSetResult InstanceStore::ApplyRemotePersist(std::string_view path, bool persistent) {
  // Asked before the locks: the persistence's status has a lock of its own.
  const bool markRefused = persistent && !PersistenceKept();
  std::lock_guard lock{m_mutex};
  EntryRecord* record = ValidName(path) ? EntryTree::FindEntry(m_tree.Root(), path) : nullptr;
  if (record == nullptr || !record->hasValue.load(std::memory_order_acquire)) {
    return {RemoteSetOutcome::kUnknownPath, OSTREL_UNASSIGNED, {}};
  }
  if (RemoteSetResult check = CheckRemoteWrite(path, nullptr);
      check.outcome != RemoteSetOutcome::kAccepted) {
    return check;
  }
  std::lock_guard entryLock{record->mutex};
  if (auto refusal = OutputRefusal(*record)) {
    return {RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, std::move(*refusal)};
  }
  if (markRefused) return {RemoteSetOutcome::kPersistenceOff, OSTREL_UNASSIGNED, {}};
  MarkPersistentLocked(*record, persistent, true);
  return {RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, {}};
}

bool InstanceStore::PersistenceKept() const {
  const std::optional<PersistenceStatus> status = m_server.Persistence();
  return status && status->enabled;
}

}  // namespace ostrel::detail
