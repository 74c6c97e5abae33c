#pragma once

// The address of a listening server as a URL holds it, for the lines that tell a person
// what to open.

#include <string>

namespace korvane::cli {

/// A name for the unspecified addresses ("", 0.0.0.0, ::), which a browser on this machine
/// reaches as localhost; brackets around an IPv6 literal; any other address as it is.
std::string UrlHost(const std::string& address);

/// "http://HOST:PORT/" for a server listening on `address` and `port`.
std::string ServingUrl(const std::string& address, unsigned int port);

}  // namespace korvane::cli
