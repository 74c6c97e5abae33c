#pragma once

// Tests run once with each compression: their cases' names and how a case is printed.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mcap/Compression.h"

namespace ostrel::detail::mcap {

inline void PrintTo(Compression compression, std::ostream* out) {
  *out << (compression == Compression::kZstd ? "zstd" : "uncompressed");
}

namespace testing {

inline std::string CompressionCaseName(const ::testing::TestParamInfo<Compression>& row) {
  return row.param == Compression::kZstd ? "Zstd" : "Uncompressed";
}

}  // namespace testing
}  // namespace ostrel::detail::mcap
