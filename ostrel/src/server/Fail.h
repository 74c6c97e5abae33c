#pragma once

#include <boost/system/error_code.hpp>

namespace ostrel::detail::server {

/// Reports a failed network operation on standard error, one line, unless it is one of the
/// expected endings of a connection (closed, reset, cancelled, timed out).
void fail(boost::system::error_code ec, const char* what);

}  // namespace ostrel::detail::server
