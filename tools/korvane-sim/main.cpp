// korvane-sim: the simulation host. Loads the extensions, waits for SIGINT or SIGTERM,
// then stops in order (see HostShutdown.h).

#include <iostream>

#include "ExtensionLoading.h"
#include "HostOptions.h"
#include "HostShutdown.h"
#include "SignalWait.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread the extensions start inherits it.
  korvane::sim::BlockTerminationSignals();

  const korvane::sim::ParsedOptions parsed = korvane::sim::ParseHostOptions(argc, argv);
  if (!parsed.options) return parsed.exitCode;

  if (!korvane::sim::LoadExtensions(korvane::sim::ChoosePlugins(*parsed.options), std::cerr)) {
    return 1;
  }

  // A robot program that drives the simulation starts here, once the extensions are in
  // place; its stop is handed to ShutDownHost, which runs it first.
  korvane::sim::WaitForTerminationSignal();
  korvane::sim::ShutDownHost({});
  return 0;
}
