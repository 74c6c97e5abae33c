#include "server/http/WebRoot.h"

#include <dlfcn.h>

namespace ostrel::detail::server {

std::filesystem::path DefaultWebRoot() {
  Dl_info info{};
  // Any function of this library tells dladdr which file it was loaded from.
  if (dladdr(reinterpret_cast<void*>(&DefaultWebRoot), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code ec;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) library = info.dli_fname;
  return library.parent_path().parent_path() / "share" / "ostrel" / "web";
}

}  // namespace ostrel::detail::server
