#pragma once

// Which file under the web root a request target names, and its content type. Only
// regular files inside the root are ever served: no "..", no way out through a symbolic
// link.

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel::detail::server {

/// The file `target` (a request target such as "/app.js?v=2") names under `root`, or
/// nullopt when it names nothing servable.
std::optional<std::filesystem::path> ResolveStaticFile(const std::filesystem::path& root,
                                                       std::string_view target);

/// The content type for a file name, by its extension.
std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace ostrel::detail::server
