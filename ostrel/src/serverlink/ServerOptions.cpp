// The one place where the server's settings are read from the environment.
#include "ostrel/ServerOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace ostrel {
namespace {

// Folds unset and empty into null, so that callers need one test; settings for which empty has a
// meaning of its own call getenv directly. The pointer leads into the environment's storage and is
// good only until the variable changes.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

/// The items of a comma-separated list, trimmed; empty items are dropped.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  // The cast is needed because isspace is undefined for a negative value, which a plain char may
  // have.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t start = 0;
  // With `<=`, the text after a last comma gets its turn too, where substr at size() is still
  // valid and yields an empty item. For "a, ,b" the items start at 0, 2 and 4, the middle one
  // trims to nothing, and start ends at 6, past the size of 5.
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

void Warn(const std::string& line) {
  const std::string text = "ostrel: " + line + "\n";
  std::fputs(text.c_str(), stderr);
}

std::string Lower(std::string_view text) {
  std::string lower{text};
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

/// A port number from 0 to 65535, the whole text in decimal digits.
std::optional<unsigned int> ParsePort(std::string_view text) {
  unsigned int port = 0;
  const char* last = text.data() + text.size();
  // from_chars skips no spaces, takes no plus sign and stops at the first character that is no
  // digit, so "80x" leaves `end` before `last`. 65536 still parses and falls to the range check,
  // while a number too large for the type is reported in `ec`.
  const auto [end, ec] = std::from_chars(text.data(), last, port);
  if (text.empty() || ec != std::errc{} || end != last || port > 65535) return std::nullopt;
  return port;
}

/// A count of clients, the whole text in decimal digits, from `least` up.
std::optional<std::size_t> ParseCount(std::string_view text, std::size_t least) {
  std::size_t count = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, count);
  if (text.empty() || ec != std::errc{} || end != last || count < least) return std::nullopt;
  return count;
}

/// Replaces `limit` with the count `env`, the value of the variable `name`, gives, when it
/// is set and gives one.
void ReadClientLimit(const char* name, const char* env, std::size_t least, std::size_t& limit) {
  if (env == nullptr) return;
  if (const auto count = ParseCount(env, least)) {
    limit = *count;
    return;
  }
  Warn(std::string{name} + "='" + env + "' is not a whole number of clients" +
       (least == 0 ? " (0 for no limit of its own)" : " of at least 1") + "; using " +
       std::to_string(limit));
}

/// Whether `text` is an origin as a browser sends it: scheme://host[:port] (a trailing '/'
/// aside; an IPv6 host in brackets), or file:// for the desktop apps.
bool IsOrigin(std::string_view text) {
  const std::size_t separator = text.find("://");
  // A separator at 0 would leave the scheme empty, and scheme[0] below needs a character.
  if (separator == std::string_view::npos || separator == 0) return false;
  const std::string scheme = Lower(text.substr(0, separator));
  const bool schemeOk = std::isalpha(static_cast<unsigned char>(scheme[0])) != 0 &&
                        std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                          return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
                        });
  if (!schemeOk) return false;
  std::string_view authority = text.substr(separator + 3);
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.empty()) return scheme == "file";
  std::string_view host;
  std::string_view rest;  // ":port" or nothing
  // An IPv6 host holds colons itself, so its end is found by the bracket; the other branch's
  // search for the first ':' would cut it short.
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    if (host.empty() ||
        host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      return false;
    }
  } else {
    // For "host:80" colon is 4, which gives "host" and ":80"; without a colon it is the size, and
    // `rest` stays empty.
    const std::size_t colon = std::min(authority.find(':'), authority.size());
    host = authority.substr(0, colon);
    rest = authority.substr(colon);
    const bool hostOk = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
      return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_';
    });
    if (!hostOk) return false;
  }
  // A lone ':' is refused, since ParsePort takes no empty text.
  return rest.empty() || (rest.front() == ':' && ParsePort(rest.substr(1)).has_value());
}

/// "'a', 'b' and 'c'".
std::string QuotedList(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Three items get ", " before the second and " and " before the third.
    if (i != 0) text += i + 1 == items.size() ? " and " : ", ";
    text += "'" + items[i] + "'";
  }
  return text;
}

/// Says once what of OSTREL_FOXGLOVE_ORIGINS cannot be used. Entries that are no origin
/// stay in the list, where they can never match what a browser sends.
void CheckOrigins(std::string_view value, const std::vector<std::string>& origins) {
  std::vector<std::string> ignored;
  for (const std::string& origin : origins) {
    if (!IsOrigin(origin)) ignored.push_back(origin);
  }
  const std::string hint =
      "an entry is an exact origin such as https://app.foxglove.dev, comma-separated; file:// "
      "lets the desktop apps in, and null is never allowed";
  if (!ignored.empty()) {
    // At least one entry was ignored here, so equal sizes mean that none is left to match.
    const bool none = ignored.size() == origins.size();
    Warn("OSTREL_FOXGLOVE_ORIGINS: ignoring " + QuotedList(ignored) + " (" + hint + ")" +
         (none ? "; no foreign origin may connect" : ""));
  } else if (origins.empty() && !value.empty()) {
    Warn("OSTREL_FOXGLOVE_ORIGINS='" + std::string{value} + "' names no origin (" + hint +
         "); no foreign origin may connect");
  }
}

void CheckWebRoot(const std::filesystem::path& root) {
  std::error_code error;
  // The overload with an error_code returns false on failure instead of throwing, so a missing
  // path ends in the warning and the caller carries on.
  if (std::filesystem::is_directory(root, error)) return;
  Warn("OSTREL_WEB_ROOT='" + root.string() +
       "' is not a folder: the dashboard's pages will be answered 404 (name a folder holding "
       "index.html, or unset it to serve the installed dashboard)");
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
  if (const char* env = Environment("OSTREL_PORT")) {
    if (const auto chosen = ParsePort(env)) {
      options.port = *chosen;
    } else {
      Warn("OSTREL_PORT='" + std::string{env} +
           "' is not a port number between 0 and 65535 (0 picks a free one); using port " +
           std::to_string(port));
    }
  }
  if (const char* env = Environment("OSTREL_WEB_ROOT")) {
    options.webRoot = env;
    CheckWebRoot(options.webRoot);
  }
  // Set but empty means something here too: no persistence file.
  if (const char* env = std::getenv("OSTREL_PERSIST_FILE")) options.persistFilename = env;
  // Set but empty means something here: no foreign origin at all.
  if (const char* env = std::getenv("OSTREL_FOXGLOVE_ORIGINS")) {
    options.foxgloveOrigins = SplitList(env);
    CheckOrigins(env, options.foxgloveOrigins);
  }
  ReadClientLimit("OSTREL_MAX_CLIENTS", Environment("OSTREL_MAX_CLIENTS"), 1,
                  options.limits.maxClients);
  ReadClientLimit("OSTREL_MAX_CLIENTS_PER_PEER", Environment("OSTREL_MAX_CLIENTS_PER_PEER"), 0,
                  options.limits.maxClientsPerPeer);
  if (const char* env = Environment("OSTREL_RECORD")) options.recordFile = env;
  if (const char* env = Environment("OSTREL_RECORD_OVERWRITE")) {
    const std::string_view flag{env};
    options.recordOverwrite = flag == "1";
    if (flag != "0" && flag != "1") {
      Warn("OSTREL_RECORD_OVERWRITE='" + std::string{flag} +
           "' is neither 1 (replace an existing record file) nor 0; not replacing it");
    }
  }
  return options;
}

}  // namespace ostrel
