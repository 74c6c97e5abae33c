#pragma once

// The line that tells a person where the table server listens, once it does, so that what
// they are told to open is there.

#include <optional>
#include <ostream>
#include <string>

#include "ostrel/HandleFunctions.h"

namespace korvane::sim {

/// "korvane-sim: serving on http://127.0.0.1:1735/ (...)" for a running server, naming
/// the page to open and the `ostrel` command that follows the tree (with --port when the
/// port is not 1735); nullopt when no server runs. `ostrelCommand` is how to run the
/// command-line client: its path when it is installed beside the host, else "ostrel".
std::optional<std::string> ServingLine(const ostrel::ServerStatus& status,
                                       const std::string& ostrelCommand);

/// Writes ServingLine for the default table instance's server to `errors`, when it runs.
void AnnounceServer(std::ostream& errors);

}  // namespace korvane::sim
