// korvane-network-bench: the real plug-in, loaded through the HAL loader, serving on its
// port in this process; clients of the Ostrel client library measure what a dashboard
// sees. Prints tables; takes under a minute.

#include <chrono>
#include <cstdio>
#include <thread>

#include "Measurements.h"
#include "halsim/Callbacks.h"
#include "halsim/Extensions.h"
#include "ostrel/Core.h"
#include "ostrel/client/Client.h"

namespace {

using namespace std::chrono_literals;
constexpr std::uint16_t kPort = 1735;

bool PortIsFree() {
  ostrel::client::Client probe;
  auto hello = probe.Connect("127.0.0.1", kPort, 1s);
  return !hello && hello.error().code == "connection_refused";
}

bool WaitForServer() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    ostrel::client::Client probe;
    if (probe.Connect("127.0.0.1", kPort, 1s)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

int main() {
  if (!PortIsFree()) {
    std::fprintf(stderr,
                 "korvane-network-bench: port %u is in use (is korvane-sim running?); "
                 "stop it and run again\n",
                 kPort);
    return 1;
  }
  char error[512] = {};
  if (HALSIM_LoadExtension(KORVANE_PLUGIN_PATH, error, sizeof error) != HALSIM_LOAD_OK) {
    std::fprintf(stderr, "korvane-network-bench: %s\n", error);
    return 1;
  }
  if (!WaitForServer()) {
    const ostrel::ServerStatus status = ostrel::GetServerStatus(ostrel::GetDefaultInstance());
    std::fprintf(stderr, "korvane-network-bench: the plug-in's server does not answer on %u: %s\n",
                 kPort, status.error.c_str());
    return 1;
  }

  const bool ok = korvane::bench::MeasureChangeLatency(kPort) &&
                  korvane::bench::MeasureSustainedRate(kPort) &&
                  korvane::bench::MeasureWriteRoundTrip(kPort);

  ostrel::Shutdown(ostrel::GetDefaultInstance());
  HALSIM_CancelAllRegistrations();
  return ok ? 0 : 1;
}
