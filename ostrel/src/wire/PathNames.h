#pragma once

// The tree's path rules: paths are '/'-separated names, and leading, trailing and repeated
// '/' are skipped, so "/sim//PWM/" names the same place as "sim/PWM". Header-only, so that
// the wire module (wire/Paths.h) applies the very same rules on both ends of the protocol.

#include <string>
#include <string_view>

namespace ostrel::detail {

/// Walks the names of a path one by one; never allocates.
class PathNames {
 public:
  explicit PathNames(std::string_view path) noexcept : m_rest{path} {}

  /// Sets `name` to the next name and returns true, or returns false at the end.
  bool Next(std::string_view& name) noexcept {
    const auto start = m_rest.find_first_not_of('/');
    if (start == std::string_view::npos) {
      m_rest = {};
      return false;
    }
    m_rest.remove_prefix(start);
    const auto end = m_rest.find('/');
    name = m_rest.substr(0, end);
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end);
    return true;
  }

 private:
  std::string_view m_rest;
};

/// A path cut before its last name: "a/b/c" gives {"a/b", "c"}; "c" gives {"", "c"}.
/// `last` is empty when the path holds no name at all.
struct SplitPath {
  std::string_view parent;
  std::string_view last;
};

inline SplitPath SplitLastName(std::string_view path) noexcept {
  const auto end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  path = path.substr(0, end + 1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

/// The path with its names joined by single '/' and no leading or trailing '/'.
inline std::string NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  PathNames names{path};
  std::string_view name;
  while (names.Next(name)) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

/// Joins a parent path and a name ("" and "a" give "a"; "a" and "b" give "a/b").
inline std::string JoinPath(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  if (!parent.empty()) out += '/';
  out += name;
  return out;
}

/// Whether `prefix` (normalised) covers `path` (normalised) by whole names: "sim/PWM"
/// covers "sim/PWM" and "sim/PWM/x" but not "sim/PWMX"; the empty prefix covers all.
inline bool PrefixCovers(std::string_view prefix, std::string_view path) noexcept {
  if (prefix.empty()) return true;
  if (!path.starts_with(prefix)) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace ostrel::detail
