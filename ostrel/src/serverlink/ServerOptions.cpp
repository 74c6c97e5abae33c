// The one place where the server's settings are read from the environment.
#include "ostrel/ServerOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ostrel {
namespace {

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

/// The items of a comma-separated list, trimmed; empty items are dropped.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && space(item.front())) item.remove_prefix(1);
    while (!item.empty() && space(item.back())) item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

}  // namespace

ServerOptions ServerOptionsFromEnvironment(std::string_view persistFilename,
                                           const char* listenAddress, unsigned int port) {
  ServerOptions options;
  options.persistFilename.assign(persistFilename);
  if (listenAddress != nullptr && *listenAddress != '\0') {
    options.listenAddress = listenAddress;
  } else if (const char* env = Environment("OSTREL_LISTEN_ADDRESS")) {
    options.listenAddress = env;
  }
  options.port = port;
  if (const char* env = Environment("OSTREL_WEB_ROOT")) options.webRoot = env;
  // Set but empty means something here: no foreign origin at all.
  if (const char* env = std::getenv("OSTREL_FOXGLOVE_ORIGINS")) {
    options.foxgloveOrigins = SplitList(env);
  }
  return options;
}

}  // namespace ostrel
