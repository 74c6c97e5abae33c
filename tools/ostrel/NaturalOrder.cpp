#include "NaturalOrder.h"

#include <cstddef>

namespace ostrel::cli {
namespace {

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

/// Where a character sorts: '/' first, ASCII letters as their lower case, every other byte
/// as itself. Bytes of UTF-8 compared one by one sort as their code points do.
int Rank(unsigned char c) noexcept {
  if (c == '/') return -1;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c;
}

int Sign(int x) noexcept { return (x > 0) - (x < 0); }

/// The order without the last tie-break: equal for names that differ only in the case of
/// ASCII letters or in a number's leading zeros.
int CompareLoosely(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (IsDigit(ca) && IsDigit(cb)) {
      // Two numbers, of any length: by their digits without the leading zeros.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && IsDigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && IsDigit(static_cast<unsigned char>(b[endB]))) ++endB;
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      if (const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j)); digits != 0) {
        return Sign(digits);
      }
      i = endA;
      j = endB;
      continue;
    }
    if (const int rank = Rank(ca) - Rank(cb); rank != 0) return Sign(rank);
    ++i;
    ++j;
  }
  // One ran out: the shorter comes first.
  return (i < a.size()) - (j < b.size());
}

}  // namespace

int CompareNaturally(std::string_view a, std::string_view b) noexcept {
  if (const int loose = CompareLoosely(a, b); loose != 0) return loose;
  return Sign(a.compare(b));
}

}  // namespace ostrel::cli
