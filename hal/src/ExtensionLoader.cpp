// HALSIM_LoadExtension and HALSIM_LoadExtensionsFromEnvironment: load a plug-in by file,
// call its entry point once, and say in one line what went wrong when that fails.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "LibraryFile.h"
#include "halsim/Extensions.h"

namespace {

// How a file's earlier load ended, so that loading it again reports the same outcome
// without calling its entry point a second time.
struct InitOutcome {
  int32_t code;  // the entry point's result; -1 when it threw
  bool threw;
};

struct LoadRecord {
  HALSIM_LoadResult result;
  InitOutcome init;
};

// Files are known by device and inode, so that another path or a symlink to a loaded
// file finds it. Recursive, because an entry point may load further extensions.
struct LoaderState {
  std::recursive_mutex mutex;
  std::map<halsim::FileKey, LoadRecord> loaded;
};

LoaderState& State() {
  // Never destroyed: an extension's static destructors may still run at exit.
  static LoaderState* const state = new LoaderState();
  return *state;
}

// Every message starts with the same words and names the file. A macro, so that the format
// stays a literal that the compiler checks against its arguments.
#define HALSIM_LOAD_MESSAGE(error, errorSize, path, format, ...)                         \
  do {                                                                                   \
    if ((error) != nullptr && (errorSize) > 0) {                                         \
      std::snprintf((error), (errorSize), "cannot load extension '%s': " format, (path), \
                    __VA_ARGS__);                                                        \
    }                                                                                    \
  } while (false)

void ClearMessage(char* error, size_t errorSize) {
  if (error != nullptr && errorSize > 0) error[0] = '\0';
}

HALSIM_LoadResult ReportInitFailure(const char* path, InitOutcome init, char* error,
                                    size_t errorSize) {
  if (init.threw) {
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "%s threw an exception",
                        HALSIM_EXTENSION_ENTRY_POINT);
  } else {
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "%s returned %d (the extension failed to start)",
                        HALSIM_EXTENSION_ENTRY_POINT, static_cast<int>(init.code));
  }
  return HALSIM_LOAD_INIT_FAILED;
}

// Runs the entry point; an exception it throws counts as a failure instead of crossing
// into the C caller.
InitOutcome RunEntryPoint(HALSIM_ExtensionInitFunc entry) noexcept {
  try {
    return {entry(), false};
  } catch (...) {
    return {-1, true};
  }
}

HALSIM_LoadResult Load(const char* path, char* error, size_t errorSize) {
  std::string reason;
  const std::optional<halsim::FileKey> key = halsim::FindLibraryFile(path, reason);
  if (!key) {
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "%s", reason.c_str());
    return HALSIM_LOAD_FILE_NOT_FOUND;
  }

  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  if (auto it = state.loaded.find(*key); it != state.loaded.end()) {
    if (it->second.result == HALSIM_LOAD_OK) return HALSIM_LOAD_OK;
    return ReportInitFailure(path, it->second.init, error, errorSize);
  }

  // Never closed: the extension may have registered callbacks that run until exit.
  void* library = halsim::OpenLibraryFile(path, reason);
  if (library == nullptr) {
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "%s", reason.c_str());
    return HALSIM_LOAD_NOT_A_LIBRARY;
  }
  void* symbol = halsim::FindEntryPoint(library, HALSIM_EXTENSION_ENTRY_POINT);
  if (symbol == nullptr) {
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "it does not export %s",
                        HALSIM_EXTENSION_ENTRY_POINT);
    return HALSIM_LOAD_NO_ENTRY_POINT;
  }

  // Recorded before the call, so that an entry point that loads its own file again does
  // not run twice.
  LoadRecord& record = state.loaded[*key];
  record = {HALSIM_LOAD_OK, {0, false}};
  const InitOutcome init = RunEntryPoint(reinterpret_cast<HALSIM_ExtensionInitFunc>(symbol));
  if (init.threw || init.code != 0) {
    record = {HALSIM_LOAD_INIT_FAILED, init};
    return ReportInitFailure(path, init, error, errorSize);
  }
  return HALSIM_LOAD_OK;
}

}  // namespace

extern "C" {

HALSIM_LoadResult HALSIM_LoadExtension(const char* path, char* error, size_t errorSize) {
  ClearMessage(error, errorSize);
  if (path == nullptr || path[0] == '\0') {
    if (error != nullptr && errorSize > 0) {
      std::snprintf(error, errorSize, "cannot load extension: no path given");
    }
    return HALSIM_LOAD_FILE_NOT_FOUND;
  }
  try {
    return Load(path, error, errorSize);
  } catch (const std::exception& e) {
    // Only the record of loaded files allocates; without memory for it nothing was run.
    HALSIM_LOAD_MESSAGE(error, errorSize, path, "%s", e.what());
    return HALSIM_LOAD_INIT_FAILED;
  }
}

HALSIM_LoadResult HALSIM_LoadExtensionsFromEnvironment(char* error, size_t errorSize) {
  ClearMessage(error, errorSize);
  const char* list = std::getenv(HALSIM_EXTENSIONS_ENV);
  if (list == nullptr) return HALSIM_LOAD_OK;
  try {
    const std::string paths(list);
    bool named = false;
    std::size_t start = 0;
    while (start <= paths.size()) {
      std::size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      if (end > start) {
        named = true;
        const std::string path = paths.substr(start, end - start);
        const HALSIM_LoadResult result = HALSIM_LoadExtension(path.c_str(), error, errorSize);
        if (result != HALSIM_LOAD_OK) return result;
      }
      start = end + 1;
    }
    if (!named && !paths.empty()) {
      if (error != nullptr && errorSize > 0) {
        std::snprintf(error, errorSize, "%s='%s' names no extension", HALSIM_EXTENSIONS_ENV, list);
      }
      return HALSIM_LOAD_NONE_LISTED;
    }
  } catch (const std::exception& e) {
    if (error != nullptr && errorSize > 0) {
      std::snprintf(error, errorSize, "cannot load the extensions in %s: %s", HALSIM_EXTENSIONS_ENV,
                    e.what());
    }
    return HALSIM_LOAD_FILE_NOT_FOUND;
  }
  return HALSIM_LOAD_OK;
}

}  // extern "C"
