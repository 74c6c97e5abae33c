#pragma once

// Whether a setParameters entry may change an entry, and into which value. The entry's own
// type decides; the client's "type" hint can only rule a value out. The endpoint never
// creates or removes entries, and sets only writable ones (someone listens for clients'
// writes), so a foreign page allowed to connect can do no more than a user at the inputs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ostrel/Value.h"
#include "server/foxglove/ClientMessages.h"

namespace ostrel::detail::server::foxglove {

/// What the tree holds at the parameter's path.
struct HeldEntry {
  OSTREL_Type type = OSTREL_UNASSIGNED;
  bool writable = false;
};

/// The refusal's one-line reason, naming the path.
struct Refusal {
  std::string reason;
};

/// The value to apply, or why not. `held` is nullopt when no entry with a value is at
/// `path` (the normalised name).
std::variant<std::shared_ptr<Value>, Refusal> DecideSet(std::string_view path,
                                                        const std::optional<HeldEntry>& held,
                                                        const ParameterSetting& setting);

}  // namespace ostrel::detail::server::foxglove
