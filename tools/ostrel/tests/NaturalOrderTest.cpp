// The order the tool lists paths in, against the lists in natural-order.txt, which the
// dashboard's test checks its own order against too.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "NaturalOrder.h"

namespace ostrel::cli {
namespace {

/// The lists of the file: runs of lines between blank lines, comments left out.
std::vector<std::vector<std::string>> ReadLists(const char* file) {
  std::vector<std::vector<std::string>> lists(1);
  std::ifstream in{file};
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      if (!lists.back().empty()) lists.emplace_back();
    } else if (line.front() != '#') {
      lists.back().push_back(line);
    }
  }
  if (lists.back().empty()) lists.pop_back();
  return lists;
}

TEST(NaturalOrder, EveryPairOfEachListComesInItsOrder) {
  const auto lists = ReadLists(OSTREL_NATURAL_ORDER_CASES);
  ASSERT_FALSE(lists.empty()) << "no list read from " << OSTREL_NATURAL_ORDER_CASES;
  for (const auto& list : lists) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(CompareNaturally(list[i], list[i]), 0) << list[i];
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        EXPECT_LT(CompareNaturally(list[i], list[j]), 0) << list[i] << " before " << list[j];
        EXPECT_GT(CompareNaturally(list[j], list[i]), 0) << list[j] << " after " << list[i];
      }
    }
  }
}

TEST(NaturalOrder, SortingAShuffledListGivesItBack) {
  std::mt19937 shuffler{1735};
  for (const auto& list : ReadLists(OSTREL_NATURAL_ORDER_CASES)) {
    std::vector<std::string> sorted{list.rbegin(), list.rend()};
    for (int round = 0; round < 5; ++round) {
      std::sort(sorted.begin(), sorted.end(), NaturalLess{});
      EXPECT_EQ(sorted, list);
      std::shuffle(sorted.begin(), sorted.end(), shuffler);
    }
  }
}

}  // namespace
}  // namespace ostrel::cli
