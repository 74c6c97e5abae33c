#pragma once

// The order in which the tool lists paths and names: the dashboard's, so that a terminal and
// a browser show a tree the same way (web/js/layout.js spells the same rule in JavaScript).
//
// Numbers count as numbers (PWM2 before PWM10, a007 beside a7), letters compare without
// regard to ASCII case, '/' comes before every other character (a table's entries stay
// together, before a sibling whose name it begins), and every other character by its code
// point. Names that are still equal (PWM and pwm, a07 and a7) fall back to their bytes, so
// that the order is total and a list sorts the same way every time.

#include <string_view>

namespace ostrel::cli {

/// Negative when `a` comes before `b`, positive when after, zero only when they are equal.
int CompareNaturally(std::string_view a, std::string_view b) noexcept;

/// CompareNaturally as a less-than, for std::sort and ordered containers.
struct NaturalLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return CompareNaturally(a, b) < 0;
  }
};

}  // namespace ostrel::cli
