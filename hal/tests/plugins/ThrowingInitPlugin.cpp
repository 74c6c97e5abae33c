// An extension whose entry point throws, as a careless C++ extension might.

#include <stdexcept>

#include "halsim/Extensions.h"

HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtension(void) {
  throw std::runtime_error("the extension could not start");
}
