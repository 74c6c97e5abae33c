#pragma once

// Reading '/'-separated paths without building strings: leading, trailing and repeated '/'
// are skipped, so "/sim//PWM/" names the same place as "sim/PWM".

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
std::string NormalizePath(std::string_view path);

/// Joins a parent path and a name ("" and "a" give "a"; "a" and "b" give "a/b").
std::string JoinPath(std::string_view parent, std::string_view name);

/// Whether `path` (normalised) lies under `prefix` (normalised) by whole names: "sim/PWM"
/// covers "sim/PWM" and "sim/PWM/x" but not "sim/PWMX"; the empty prefix covers all.
inline bool IsUnderPrefix(std::string_view path, std::string_view prefix) noexcept {
  if (prefix.empty()) return true;
  if (!path.starts_with(prefix)) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace ostrel::detail
