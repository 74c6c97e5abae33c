/*
 * The text is decoded one UTF-8 sequence at a time, and the code point decides whether its bytes
 * are copied or escaped. A byte that starts no valid sequence is escaped alone and decoding
 * resumes at the next one, so damage does not swallow valid text behind it.
 */
#include "replay/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace ostrel::detail::replay {
namespace {

void AppendHex(std::string& out, unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out += text;
}

// The length of the UTF-8 sequence that starts `text`, or 0 when none does (a stray or
// overlong byte, a surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t SequenceLength(std::string_view text, std::uint32_t& codePoint) {
  // The text must not be empty; the caller's loop ensures that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which indexes up to length - 1.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    // C2 85 gives 0x02, then 0x02 << 6 | 0x05 = 0x85.
    codePoint = (codePoint << 6U) | (next & 0x3FU);
  }
  // Lead and continuation bits alone let these through: E0 80 80 decodes to 0, below 0x800, and ED
  // A0 80 to the surrogate 0xD800.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t codePoint = 0;
    const std::size_t length = SequenceLength(text, codePoint);
    if (length == 0) {
      AppendHex(out, static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint < 0x20 || codePoint == 0x7F) {
      AppendHex(out, static_cast<unsigned char>(codePoint));
    } else if (codePoint >= 0x80 && codePoint < 0xA0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace ostrel::detail::replay
