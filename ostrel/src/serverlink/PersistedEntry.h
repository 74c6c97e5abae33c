#pragma once

// One entry as the persistence file keeps it: its path and its value. Only entries marked
// persistent are ever saved, so being in the file is what marks an entry persistent.

#include <memory>
#include <string>

#include "ostrel/Value.h"

namespace ostrel::detail {

struct PersistedEntry {
  /// The entry's path in normal form ("sim/Tuning/kP": names joined by single '/').
  std::string path;
  /// The entry's value; never null or unassigned in what a load returns.
  std::shared_ptr<Value> value;
};

}  // namespace ostrel::detail
