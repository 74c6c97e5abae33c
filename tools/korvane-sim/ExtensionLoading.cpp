/*
 * Loads the extensions of a plan through the HAL library and turns the first failure into one line
 * for the user. A plan from the environment carries no paths and goes to the library in a single
 * call; the other sources are loaded path by path. Both ways share one message buffer, which the
 * library fills and Report joins to a hint chosen by the plan's source.
 */
#include "ExtensionLoading.h"

#include <array>
#include <string>

#include "halsim/Extensions.h"

namespace korvane::sim {
namespace {

const char* HintFor(PluginSource source) {
  switch (source) {
    case PluginSource::kCommandLine:
      return "(check the path given to --plugin)";
    case PluginSource::kEnvironment:
      return "(check the paths listed in " HALSIM_EXTENSIONS_ENV ")";
    case PluginSource::kBesideHost:
      break;
  }
  return "(install the Korvane plug-in there, or name one with --plugin PATH)";
}

// One write per line, so that a reader never meets half of one.
void Report(std::ostream& errors, const std::string& line) {
  errors << ("korvane-sim: " + line + "\n") << std::flush;
}

void Report(std::ostream& errors, const char* message, PluginSource source) {
  Report(errors, std::string{message} + " " + HintFor(source));
}

}  // namespace

bool LoadExtensions(const PluginPlan& plan, std::ostream& errors) {
  std::array<char, 1024> message{};
  if (plan.source == PluginSource::kEnvironment) {
    const HALSIM_LoadResult result =
        HALSIM_LoadExtensionsFromEnvironment(message.data(), message.size());
    if (result == HALSIM_LOAD_OK) return true;
    // A list that names no file gets its own advice, because checking the listed paths would not
    // help.
    if (result == HALSIM_LOAD_NONE_LISTED) {
      Report(errors, std::string{message.data()} +
                         " (list the extensions' paths separated by ':', or unset " +
                         HALSIM_EXTENSIONS_ENV + " to load the Korvane plug-in beside the host)");
      return false;
    }
    Report(errors, message.data(), plan.source);
    return false;
  }
  // Without this test the loop below would run zero times and report success with nothing loaded.
  if (plan.paths.empty()) {
    Report(errors, "cannot find the Korvane plug-in: the host's own path is unknown", plan.source);
    return false;
  }
  // Extensions loaded before a failing one are not unloaded here; the caller gets false and
  // decides what follows.
  for (const std::string& path : plan.paths) {
    if (HALSIM_LoadExtension(path.c_str(), message.data(), message.size()) != HALSIM_LOAD_OK) {
      Report(errors, message.data(), plan.source);
      return false;
    }
  }
  return true;
}

}  // namespace korvane::sim
