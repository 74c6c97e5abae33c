// An extension that starts: it counts its initialisations, touches the simulation through
// the library the host loaded, and announces itself on standard output so that a test
// driving a host process knows the host got past loading.

#include <atomic>
#include <cstdio>

#include "InitCount.h"
#include "halsim/DriverStationData.h"
#include "halsim/Extensions.h"

namespace {
std::atomic<int32_t> initCount{0};
}

int32_t HalsimTestPlugin_InitCount(void) { return initCount.load(); }

HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtension(void) {
  initCount.fetch_add(1);
  HALSIM_SetDriverStationDsAttached(1);
  std::puts("halsim test plugin: started");
  std::fflush(stdout);
  return 0;
}
