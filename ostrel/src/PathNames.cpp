/*
 * Builds path strings, each in one buffer reserved up front.
 */
#include "PathNames.h"

namespace ostrel::detail {

std::string NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  PathNames names{path};
  std::string_view name;
  while (names.Next(name)) {
    // Empty only before the first name, so "/a//b/" gives "a/b".
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

std::string JoinPath(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  // Neither part is normalised: "a/" and "b" give "a//b".
  out += parent;
  if (!parent.empty()) out += '/';
  out += name;
  return out;
}

}  // namespace ostrel::detail
