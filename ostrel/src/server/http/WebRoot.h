#pragma once

#include <filesystem>

namespace ostrel::detail::server {

/// Where the dashboard's files are when the options name none:
/// <directory of libostrel.so>/../share/ostrel/web, so that an installed tree finds them.
std::filesystem::path DefaultWebRoot();

}  // namespace ostrel::detail::server
