#pragma once

// Each test extension with an entry point exports how often the loader has called it, so
// that a test can tell "loaded once" from "initialised on every load".

#include <stdint.h>

#define HALSIM_TEST_INIT_COUNT_SYMBOL "HalsimTestPlugin_InitCount"

extern "C" __attribute__((visibility("default"))) int32_t HalsimTestPlugin_InitCount(void);
