#ifndef HALSIM_EXTENSIONS_H
#define HALSIM_EXTENSIONS_H

/* Loading simulation extensions (plug-ins) by file.
 *
 * An extension is a shared library that exports, with C linkage,
 *
 *     int32_t HALSIM_InitExtension(void);
 *
 * which the loader calls once, on the loading thread, right after loading the file; 0 means
 * success. A loaded extension is never unloaded: it may have registered callbacks that the
 * library can call for as long as the process runs.
 *
 * Where symbols are hidden by default, the entry point must be exported explicitly:
 *
 *     HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtension(void) { ... return 0; }
 */

#include <stddef.h>
#include <stdint.h>

#include "halsim/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Gives an extension's entry point C linkage and default visibility. */
#ifdef __cplusplus
#define HALSIM_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define HALSIM_EXTENSION_EXPORT __attribute__((visibility("default")))
#endif

/** The name of the entry point every extension exports. */
#define HALSIM_EXTENSION_ENTRY_POINT "HALSIM_InitExtension"

/** The environment variable that lists extensions to load, separated by ':'. */
#define HALSIM_EXTENSIONS_ENV "HALSIM_EXTENSIONS"

/** The type of the entry point. */
typedef int32_t (*HALSIM_ExtensionInitFunc)(void);

/** What loading an extension came to. */
typedef enum {
  HALSIM_LOAD_OK = 0,             /**< loaded and initialised, or loaded before */
  HALSIM_LOAD_FILE_NOT_FOUND = 1, /**< no file at that path */
  HALSIM_LOAD_NOT_A_LIBRARY = 2,  /**< the file exists but the dynamic loader refused it */
  HALSIM_LOAD_NO_ENTRY_POINT = 3, /**< the library does not export HALSIM_InitExtension */
  HALSIM_LOAD_INIT_FAILED = 4,    /**< HALSIM_InitExtension returned non-zero */
  HALSIM_LOAD_NONE_LISTED = 5     /**< HALSIM_EXTENSIONS is set but names no file */
} HALSIM_LoadResult;

/** Loads the extension at `path` and calls its entry point once. A file already loaded
 *  (the same file under any path) is not initialised again and yields HALSIM_LOAD_OK, or
 *  HALSIM_LOAD_INIT_FAILED again when its entry point failed. An entry point that throws
 *  counts as failed. Safe to call from any thread, and from an entry point.
 *  On failure a one-line message naming the file and the loader's reason is written to
 *  `error` (truncated to `errorSize`, always NUL-terminated when errorSize > 0); `error`
 *  may be null. */
HALSIM_API HALSIM_LoadResult HALSIM_LoadExtension(const char* path, char* error, size_t errorSize);

/** Loads every extension listed in HALSIM_EXTENSIONS, in order, stopping at the first
 *  failure, whose message goes to `error` as above. Empty items are skipped. Returns
 *  HALSIM_LOAD_OK when the variable is unset or empty, and HALSIM_LOAD_NONE_LISTED (with a
 *  message quoting the variable) when it holds only separators, such as ":", so that a
 *  host is not left running with no extension at all. */
HALSIM_API HALSIM_LoadResult HALSIM_LoadExtensionsFromEnvironment(char* error, size_t errorSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_EXTENSIONS_H */
