/*
 * Builds the URL from a listening address, bracketing IPv6 literals so that their colons stay
 * apart from the one before the port.
 */
#include "ServingUrl.h"

namespace korvane::cli {

std::string UrlHost(const std::string& address) {
  if (address.empty() || address == "0.0.0.0" || address == "::") return "localhost";
  if (address.find(':') != std::string::npos) return "[" + address + "]";
  return address;
}

std::string ServingUrl(const std::string& address, unsigned int port) {
  return "http://" + UrlHost(address) + ":" + std::to_string(port) + "/";
}

}  // namespace korvane::cli
