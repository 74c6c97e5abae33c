// An extension whose entry point reports failure.

#include <atomic>

#include "InitCount.h"
#include "halsim/Extensions.h"

namespace {
std::atomic<int32_t> initCount{0};
}

int32_t HalsimTestPlugin_InitCount(void) { return initCount.load(); }

HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtension(void) {
  initCount.fetch_add(1);
  return 1;
}
