#pragma once

// A fresh folder under the test's temp folder, removed with everything in it at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/ScratchFolder.h"

namespace ostrel::detail::persistence {

class TempFolder : public korvane::testing::ScratchFolder {
 public:
  TempFolder() : ScratchFolder{"ostrel-persistence"} {
    if (path().empty()) ADD_FAILURE() << "cannot make a temp folder";
  }

  /// The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator{path()}) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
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
