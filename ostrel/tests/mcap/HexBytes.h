#pragma once

// Bytes written out by hand for the record tables: hex pairs, with 'text' for ASCII runs
// (no spaces inside), separated by spaces. "01 0e00 'ab'" is the bytes 01 0e 00 61 62.

#include <string>
#include <string_view>

namespace ostrel::detail::mcap::testing {

inline std::string HexBytes(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      out.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      out.push_back(static_cast<char>(std::stoi(std::string{text.substr(i, 2)}, nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

}  // namespace ostrel::detail::mcap::testing
