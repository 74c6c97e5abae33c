/*
 * Resolves the handle on each GetTable call, giving null once its instance is gone.
 */
#include "ostrel/Instance.h"

#include "handles/InstanceRegistry.h"

namespace ostrel {

std::shared_ptr<Table> Instance::GetTable(std::string_view name) const {
  auto* store = detail::FindInstance(m_handle);
  return store != nullptr ? store->GetTable(name) : nullptr;
}

}  // namespace ostrel
