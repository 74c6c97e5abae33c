// The seam's functions that take a handle (serverlink/): each resolves its handle to the
// instance and forwards to its store, as every public function on a handle does.

#include "handles/InstanceRegistry.h"
#include "serverlink/AfterNotifications.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/RemoteSet.h"

namespace ostrel::detail {

void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->AddObserver(observer);
}

void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->RemoveObserver(observer);
}

RemoteSetResult ApplyRemoteSet(InstanceHandle instance, std::string_view path,
                               std::shared_ptr<Value> value, std::size_t maxEntries,
                               std::optional<bool> persistent) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return {RemoteSetOutcome::kBadPath};
  return store->ApplyRemoteSet(path, std::move(value), maxEntries, persistent);
}

bool RestorePersistentEntry(InstanceHandle instance, std::string_view path,
                            std::shared_ptr<Value> value) {
  auto* store = FindInstance(instance);
  return store != nullptr && store->RestorePersistent(path, std::move(value));
}

std::vector<PersistedEntry> CopyPersistentEntries(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->PersistentEntries() : std::vector<PersistedEntry>{};
}

void SetPersistenceHook(InstanceHandle instance, PersistenceHandle* persistence) {
  if (auto* store = FindInstance(instance); store != nullptr) {
    store->SetPersistenceHook(persistence);
  }
}

std::optional<PersistenceStatus> GetPersistenceStatus(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->Server().Persistence() : std::nullopt;
}

bool AfterQueuedNotifications(InstanceHandle instance, std::function<void()> callback) {
  auto* store = FindInstance(instance);
  return store != nullptr && store->AfterNotifications(std::move(callback));
}

}  // namespace ostrel::detail
