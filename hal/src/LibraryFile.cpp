/*
 * Identifies a file through stat and opens it through dlopen, handing each failure back as text in
 * the caller's reason.
 */
#include "LibraryFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace halsim {

std::optional<FileKey> FindLibraryFile(const char* path, std::string& reason) {
  struct stat file {};
  if (::stat(path, &file) != 0) {
    // Copied at once, since later library calls may overwrite errno.
    const int cause = errno;
    reason = cause == ENOENT || cause == ENOTDIR ? "no such file" : std::strerror(cause);
    return std::nullopt;
  }
  return FileKey{file.st_dev, file.st_ino};
}

void* OpenLibraryFile(const char* path, std::string& reason) {
  // dlopen searches the library path for a name without a slash, so "arm.so" becomes "./arm.so".
  const std::string openPath = std::strchr(path, '/') != nullptr ? path : std::string("./") + path;
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  void* library = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* cause = ::dlerror();
    reason = std::string{"not a loadable shared library ("} +
             (cause != nullptr ? cause : "the dynamic loader gave no reason") + ")";
  }
  return library;
}

void* FindEntryPoint(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace halsim
