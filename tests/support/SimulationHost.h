#pragma once

// korvane-sim started for a test on a port of its own: OSTREL_PORT=0 lets its server take
// any free port, and the host's "serving on" line says which. It runs in a working folder
// of its own too, where its persistence file "ostrel.ini" is. So tests never meet each
// other, nor a `make run` on port 1735 or its file.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

namespace korvane::testing {

/// The port of the host's line "korvane-sim: serving on http://HOST:PORT/ ..." in
/// `errors`; nullopt when there is no such line.
std::optional<std::uint16_t> ServingPort(std::string_view errors);

struct RunningHost {
  /// The host's working folder when StartHost made it (removed after the process ends).
  std::optional<ScratchFolder> folder;
  ChildProcess process;
  std::uint16_t port = 0;
};

/// Starts the korvane-sim at `hostPath` with `args` and `environment` (OSTREL_PORT is "0"
/// unless `environment` sets it) in `workingDirectory` (empty: a fresh folder of its own)
/// and waits, at most `limit`, for its serving line. Returns null and says why in `error`
/// when the host cannot be started, ends, or never serves.
std::optional<RunningHost> StartHost(const std::string& hostPath,
                                     const std::vector<std::string>& args,
                                     EnvironmentChanges environment,
                                     std::chrono::milliseconds limit, std::string& error,
                                     const std::string& workingDirectory = {});

}  // namespace korvane::testing
