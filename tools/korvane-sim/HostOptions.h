#pragma once

// The host's command line, and which extensions it loads.

#include <optional>
#include <string>
#include <vector>

namespace korvane::sim {

struct HostOptions {
  /// Paths given with --plugin, in order.
  std::vector<std::string> plugins;
  /// Whether a robot program drives the simulation (off with --no-robot).
  bool runRobot = true;
  /// The robot library to run (--robot); empty: the demo robot.
  std::string robotLibrary;
  /// The robot loop's period, in seconds.
  double robotPeriod = 0.02;
  /// The alliance station id the host's driver station gives the robot, 0 to 5 for red 1
  /// to blue 3.
  int allianceStation = 0;
  /// The MCAP file to record every change to (--record); empty: no recording.
  std::string recordFile;
  /// Whether the recording may replace an existing file (--overwrite).
  bool overwrite = false;
  /// The simulated clock: start paused at 0 (--paused), the speed (--speed), as fast as the
  /// simulation goes (--fast), and where the run stops by itself (--until, in simulated
  /// seconds).
  bool paused = false;
  double speed = 1.0;
  bool fast = false;
  std::optional<double> untilSeconds;
};

/// Parses the command line. Returns the options, or the exit code when the host should
/// stop at once: 0 after --help (printed on standard output), 2 after a usage error
/// (one line on standard error).
struct ParsedOptions {
  std::optional<HostOptions> options;
  int exitCode = 0;
};
ParsedOptions ParseHostOptions(int argc, char** argv);

/// Where the extensions to load come from; it decides the hint given when one fails.
enum class PluginSource {
  kCommandLine,  // --plugin
  kEnvironment,  // HALSIM_EXTENSIONS, loaded by the HAL library itself
  kBesideHost,   // the Korvane plug-in installed beside the host
};

struct PluginPlan {
  PluginSource source = PluginSource::kBesideHost;
  /// The files to load, in order; empty for kEnvironment.
  std::vector<std::string> paths;
};

/// --plugin paths if any; otherwise HALSIM_EXTENSIONS if it is set and not empty;
/// otherwise <directory of this executable>/../lib/libkorvane.so. Empty paths for
/// kBesideHost when the executable's own path cannot be found.
PluginPlan ChoosePlugins(const HostOptions& options);

}  // namespace korvane::sim
