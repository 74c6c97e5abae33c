#pragma once

// Marks the library's exported symbols; everything else stays hidden.
#if defined(OSTREL_BUILDING_LIBRARY)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif
