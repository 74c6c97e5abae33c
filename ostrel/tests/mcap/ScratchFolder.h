#pragma once

// What the MCAP tests share: a folder of their own, removed at the end, and whole-file reads
// and writes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "testkit/ScratchFolder.h"

namespace ostrel::detail::mcap::testing {

/// testkit's, the folder every test tree makes its files in.
using ScratchFolder = korvane::testing::ScratchFolder;

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out{path, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ostrel::detail::mcap::testing
