// The seam's functions that take a handle (serverlink/): each resolves its handle to the
// instance and forwards to its store, as every public function on a handle does.

#include "handles/InstanceRegistry.h"
#include "serverlink/AfterNotifications.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/RemoteSet.h"

namespace ostrel::detail {

void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->AddObserver(observer);
}

void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->RemoveObserver(observer);
}

RemoteSetResult ApplyRemoteSet(InstanceHandle instance, std::string_view path,
                               std::shared_ptr<Value> value, std::size_t maxEntries) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return {RemoteSetOutcome::kBadPath};
  return store->ApplyRemoteSet(path, std::move(value), maxEntries);
}

bool AfterQueuedNotifications(InstanceHandle instance, std::function<void()> callback) {
  auto* store = FindInstance(instance);
  return store != nullptr && store->AfterNotifications(std::move(callback));
}

}  // namespace ostrel::detail
