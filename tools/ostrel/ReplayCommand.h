#pragma once

// `ostrel replay`: a recording served by a table server of this process, as korvane-sim
// serves a live run, without loading the plug-in or running a simulation that would fight
// the recording.

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::cli {

struct ReplayArguments {
  std::string file;
  bool loop = false;
  /// 0.1 to 10.
  double speed = 1.0;
  bool paused = false;
  /// The port to serve on when given on the command line; otherwise 1735 or OSTREL_PORT.
  std::optional<std::uint16_t> port;
};

/// Opens the recording, prints its notes once on standard error, starts a table server with
/// korvane-sim's options and environment (OSTREL_PORT, OSTREL_LISTEN_ADDRESS,
/// OSTREL_WEB_ROOT, OSTREL_FOXGLOVE_ORIGINS), says where it serves and plays until SIGINT or
/// SIGTERM. The replay neither loads nor saves a persistence file, nor records itself.
int RunReplay(const ReplayArguments& arguments);

}  // namespace ostrel::cli
