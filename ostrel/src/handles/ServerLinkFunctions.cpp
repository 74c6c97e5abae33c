// The seam's functions that take a handle (serverlink/): each resolves its handle to the
// instance and forwards to its store, as every public function on a handle does.

#include "handles/InstanceRegistry.h"
#include "serverlink/AfterNotifications.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/Playback.h"
#include "serverlink/RecordedValue.h"
#include "serverlink/RemoteSet.h"
#include "serverlink/RemoteWrites.h"
#include "serverlink/ServedClock.h"

namespace ostrel::detail {

// A handle that resolves to no instance makes this a silent no-op; the caller is not told that the
// observer was not added.
void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->AddObserver(observer);
}

// May come after the instance was freed: its handle no longer resolves, and nothing is done.
void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->RemoveObserver(observer);
}

// A missing instance is answered with kBadPath, so that outcome alone does not prove the path
// itself wrong.
RemoteSetResult ApplyRemoteSet(InstanceHandle instance, std::string_view path,
                               std::shared_ptr<Value> value, std::size_t maxEntries,
                               std::optional<bool> persistent) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return {RemoteSetOutcome::kBadPath, OSTREL_UNASSIGNED, {}};
  return store->ApplyRemoteSet(path, std::move(value), maxEntries, persistent);
}

// Here a missing instance counts as an unknown path, unlike in ApplyRemoteSet: without a store
// there is no entry to change.
RemoteSetResult ApplyRemotePersist(InstanceHandle instance, std::string_view path,
                                   bool persistent) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return {RemoteSetOutcome::kUnknownPath, OSTREL_UNASSIGNED, {}};
  return store->ApplyRemotePersist(path, persistent);
}

// A missing instance is reported as kNoRoom, so this outcome does not always mean a full store.
RestoreOutcome RestorePersistentEntry(InstanceHandle instance, std::string_view path,
                                      std::shared_ptr<Value> value) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return RestoreOutcome::kNoRoom;
  return store->RestorePersistent(path, std::move(value));
}

// An empty result means either no persistent entries or no instance.
std::vector<PersistedEntry> CopyPersistentEntries(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->PersistentEntries() : std::vector<PersistedEntry>{};
}

// The hook is passed on as a bare pointer; this call takes no ownership of it.
void SetPersistenceHook(InstanceHandle instance, PersistenceHandle* persistence) {
  if (auto* store = FindInstance(instance); store != nullptr) {
    store->SetPersistenceHook(persistence);
  }
}

std::optional<PersistenceStatus> GetPersistenceStatus(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->Server().Persistence() : std::nullopt;
}

// On a missing instance the callback is dropped without being run and false is returned, so a
// caller that relies on its effect must check the result.
bool AfterQueuedNotifications(InstanceHandle instance, std::function<void()> callback) {
  auto* store = FindInstance(instance);
  return store != nullptr && store->AfterNotifications(std::move(callback));
}

// Null is passed to take a policy away, as ServeSimulationClock does before it installs the next
// one.
void SetRemoteWritePolicy(InstanceHandle instance,
                          std::shared_ptr<const RemoteWritePolicy> policy) {
  if (auto* store = FindInstance(instance); store != nullptr)
    store->SetWritePolicy(std::move(policy));
}

// With no instance there is no policy to refuse, so each path is allowed; the write itself then
// fails in ApplyRemoteSet.
bool RemoteWriteAllowed(InstanceHandle instance, std::string_view path) {
  auto* store = FindInstance(instance);
  return store == nullptr || store->RemoteWriteAllowed(path);
}

// The fallback has the form ClockWritePolicy uses outside its table, such as "arm/angle is read
// only".
std::string RemoteWriteRefusal(InstanceHandle instance, std::string_view path) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return std::string{path} + " is read only";
  return store->RemoteWriteRefusal(path);
}

void SetPlaybackLink(InstanceHandle instance, std::shared_ptr<PlaybackLink> link) {
  if (auto* store = FindInstance(instance); store != nullptr) store->SetPlayback(std::move(link));
}

// The caller gets a share in the link, which keeps it alive even if SetPlaybackLink replaces it
// meanwhile.
std::shared_ptr<PlaybackLink> FindPlaybackLink(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->Playback() : nullptr;
}

// The service comes as shared_ptr<void>, which still runs the right destructor, so the clock's
// table can be kept here without its type being known. Null for both ends the serving.
void SetServedClock(InstanceHandle instance, std::shared_ptr<SimulationClock> clock,
                    std::shared_ptr<void> service) {
  if (auto* store = FindInstance(instance); store != nullptr) {
    store->SetClock(std::move(clock), std::move(service));
  }
}

// An entry handle carries only the slot and generation of its instance, hence FindInstanceOf.
// False means a missing instance or a value the store did not commit.
bool SetRecordedValue(EntryHandle entry, std::shared_ptr<Value> value) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr && store->CommitRecorded(entry, std::move(value));
}

}  // namespace ostrel::detail

namespace ostrel {

// Null stands for no instance as well as for an instance without a clock.
std::shared_ptr<SimulationClock> FindSimulationClock(InstanceHandle instance) {
  auto* store = detail::FindInstance(instance);
  return store != nullptr ? store->Clock() : nullptr;
}

}  // namespace ostrel
