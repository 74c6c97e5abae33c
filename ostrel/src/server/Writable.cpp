/*
 * Finds the entry by its handle among the infos returned for its path; an unlisted entry counts as
 * not writable.
 */
#include "server/Writable.h"

#include "ostrel/HandleFunctions.h"

namespace ostrel::detail::server {

bool IsWritable(InstanceHandle instance, EntryHandle entry, const std::string& path) {
  for (const EntryInfo& info : GetEntryInfo(instance, path)) {
    if (info.entry == entry) return (info.listenerFlags & kNotifyRemote) != 0;
  }
  return false;
}

}  // namespace ostrel::detail::server
