/*
 * Sorts blocks by first log time, breaking ties by file offset so that the order is fully
 * determined.
 */
#include "mcap/FileIndex.h"

#include <algorithm>
#include <tuple>

namespace ostrel::detail::mcap {

void SortBlocks(FileIndex& index) {
  std::sort(index.blocks.begin(), index.blocks.end(), [](const DataBlock& a, const DataBlock& b) {
    return std::tie(a.start, a.offset) < std::tie(b.start, b.offset);
  });
}

}  // namespace ostrel::detail::mcap
