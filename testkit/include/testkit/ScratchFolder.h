#pragma once

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object
// goes: a place of its own for a test's files, or a child process's working folder. The one
// such helper of every test tree.

#include <filesystem>
#include <string>

namespace korvane::testing {

class ScratchFolder {
 public:
  /// Makes the folder "<tmp>/<prefix>-XXXXXX"; path() is empty when it cannot be made.
  explicit ScratchFolder(const std::string& prefix = "korvane-test");
  /// Removes the folder, giving back any permission a test took away first.
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return m_path; }
  /// The path of `name` in the folder.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace korvane::testing
