#pragma once

#include <filesystem>

namespace ostrel::detail::server {

/// Where the dashboard's files are: $OSTREL_WEB_ROOT when set, else
/// <directory of libostrel.so>/../share/ostrel/web, so that an installed tree finds them.
std::filesystem::path FindWebRoot();

}  // namespace ostrel::detail::server
