/*
 * Lays out variable names and their meanings as two aligned columns, in two passes over the list:
 * one finds the widest name, the other wraps each meaning.
 */
#include "EnvironmentHelp.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace korvane::cli {
namespace {

// The width of the help's own paragraphs.
constexpr std::size_t kLineWidth = 88;

}  // namespace

std::string DescribeEnvironment(std::initializer_list<EnvironmentVariable> variables) {
  std::size_t nameWidth = 0;
  for (const auto& v : variables) nameWidth = std::max(nameWidth, std::strlen(v.name));
  const std::size_t indent = 2 + nameWidth + 2;
  std::string text;
  for (const auto& v : variables) {
    std::string line = "  " + std::string{v.name};
    // At least two spaces, since the indent exceeds the widest name's line by two.
    line.append(indent - line.size(), ' ');
    std::istringstream words{v.meaning};
    bool first = true;
    for (std::string word; words >> word;) {
      // A word wider than the column still goes on the line, overrunning it, because `first`
      // prevents another break.
      if (!first && line.size() + 1 + word.size() > kLineWidth) {
        text += line + '\n';
        line.assign(indent, ' ');
        first = true;
      }
      if (!first) line += ' ';
      line += word;
      first = false;
    }
    text += line + '\n';
  }
  return text;
}

}  // namespace korvane::cli
