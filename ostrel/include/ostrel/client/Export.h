#pragma once

// Marks the client library's exported symbols; everything else in it stays hidden.
#if defined(OSTREL_CLIENT_BUILDING_LIBRARY)
#define OSTREL_CLIENT_API __attribute__((visibility("default")))
#else
#define OSTREL_CLIENT_API
#endif
