// korvane-network-bench: the real plug-in, loaded through the HAL loader, serving on a
// free loopback port in this process; clients of the Ostrel client library measure what a dashboard
// sees. Prints tables and summary lines; takes about a minute. Arguments name the
// measurements to run (see Measurements.h); without any, all run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Measurements.h"
#include "PluginServer.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (const auto& m : korvane::bench::kMeasurements)
      known = known || std::strcmp(argv[i], m.name) == 0;
    if (!known) {
      std::fprintf(stderr,
                   "korvane-network-bench: no measurement %s; try latency, rate, write or sets\n",
                   argv[i]);
      return 2;
    }
  }
  // A thousand clients of this machine: no limit per address.
  ::setenv("OSTREL_MAX_CLIENTS_PER_PEER", "0", 1);
  std::string error;
  const std::uint16_t port = korvane::bench::LoadPluginOnFreePort(KORVANE_PLUGIN_PATH, error);
  if (port == 0) {
    std::fprintf(stderr, "korvane-network-bench: %s\n", error.c_str());
    return 1;
  }

  bool ok = true;
  for (const auto& m : korvane::bench::kMeasurements) {
    bool chosen = argc == 1;
    for (int i = 1; i < argc; ++i) chosen = chosen || std::strcmp(argv[i], m.name) == 0;
    if (chosen && !m.run(port)) {
      std::fprintf(stderr, "korvane-network-bench: the %s measurement failed\n", m.name);
      ok = false;
    }
  }

  korvane::bench::UnloadPlugin();
  return ok ? 0 : 1;
}
