#pragma once

// A fresh folder under the test's temp folder, removed with everything in it at the end.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ostrel::detail::persistence {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::path{::testing::TempDir()} / "ostrel-persistence-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Give back any permission a test took away, so that everything can be removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  /// The path of `name` in the folder.
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  /// The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator{m_path}) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path m_path;
};

/// The bytes of the file `path` (empty when it cannot be read).
inline std::string FileBytes(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

/// Makes `bytes` the content of the file `path`.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes;
}

}  // namespace ostrel::detail::persistence
