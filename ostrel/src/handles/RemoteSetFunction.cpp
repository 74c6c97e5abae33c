/*
 * Resolves the handle and forwards the set to that instance's store; a handle with no instance
 * gets kBadPath and value is dropped.
 */
#include "serverlink/RemoteSet.h"

#include "handles/InstanceRegistry.h"

namespace ostrel::detail {

RemoteSetResult ApplyRemoteSet(InstanceHandle instance, std::string_view path,
                               std::shared_ptr<Value> value, std::size_t maxEntries) {
  auto* store = FindInstance(instance);
  if (store == nullptr) return {RemoteSetOutcome::kBadPath};
  return store->ApplyRemoteSet(path, std::move(value), maxEntries);
}

}  // namespace ostrel::detail
