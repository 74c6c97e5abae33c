#pragma once

// Loading the host's extensions, and what the user is told when one fails.

#include <ostream>

#include "HostOptions.h"

namespace korvane::sim {

/// Loads every extension of `plan` in order through the HAL library's loader. On the first
/// failure writes one line to `errors` (the loader's message, prefixed "korvane-sim: " and
/// followed by a hint about where the path came from) and returns false; a
/// HALSIM_EXTENSIONS that names no file is such a failure too.
bool LoadExtensions(const PluginPlan& plan, std::ostream& errors);

}  // namespace korvane::sim
