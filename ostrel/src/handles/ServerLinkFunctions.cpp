#include "serverlink/ChangeObserver.h"

#include "handles/InstanceRegistry.h"

namespace ostrel::detail {

void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->AddObserver(observer);
}

void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer) {
  if (auto* store = FindInstance(instance); store != nullptr) store->RemoveObserver(observer);
}

}  // namespace ostrel::detail
