#include "wire/Utf8.h"

namespace ostrel::detail::wire {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool InRange(unsigned char byte, unsigned char low, unsigned char high) noexcept {
  return byte >= low && byte <= high;
}

/// How a character that starts with `lead` goes on: its length (0 for a byte that starts
/// none) and the range its second byte must lie in (the others lie in 0x80 to 0xBF). The
/// ranges of the second byte leave out overlong forms (after 0xE0 and 0xF0), surrogates
/// (after 0xED) and what lies beyond U+10FFFF (after 0xF4).
struct Lead {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

Lead LeadOf(unsigned char lead) noexcept {
  if (lead < 0x80) return {1, 0, 0};
  if (InRange(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (InRange(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (InRange(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

/// How many bytes from `at` on belong to the character that starts there: its whole length
/// when it is well formed (`whole` is then true), otherwise the maximal subpart, the lead
/// and the continuation bytes that could still have followed it (at least 1).
std::size_t Span(std::string_view text, std::size_t at, bool& whole) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const Lead lead = LeadOf(byte(0));
  whole = lead.length != 0;
  if (lead.length <= 1) return 1;
  const std::size_t left = text.size() - at;
  std::size_t taken = 1;
  for (; taken < lead.length; ++taken) {
    const bool fits = taken < left && (taken == 1 ? InRange(byte(1), lead.low, lead.high)
                                                  : InRange(byte(taken), 0x80, 0xBF));
    if (!fits) {
      whole = false;
      return taken;
    }
  }
  return taken;
}

std::string HexByte(unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  return {'0', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
}

}  // namespace

std::size_t Utf8CharLength(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return 0;
  bool whole = false;
  const std::size_t span = Span(text, at, whole);
  return whole ? span : 0;
}

std::optional<std::size_t> FirstBadUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII, by far the most of what the table holds, a byte at a time without the table.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8CharLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

std::string RepairUtf8(std::string_view text) {
  const std::optional<std::size_t> first = FirstBadUtf8(text);
  if (!first) return std::string{text};
  std::string out{text.substr(0, *first)};
  out.reserve(text.size() + kReplacement.size());
  for (std::size_t i = *first; i < text.size();) {
    bool whole = false;
    const std::size_t span = Span(text, i, whole);
    if (whole) {
      out.append(text.substr(i, span));
    } else {
      out.append(kReplacement);
    }
    i += span;
  }
  return out;
}

std::optional<std::string> CheckPathText(std::string_view path) {
  const std::optional<std::size_t> bad = FirstBadUtf8(path);
  if (!bad) return std::nullopt;
  return "the path is not valid UTF-8: byte " + HexByte(static_cast<unsigned char>(path[*bad])) +
         " at offset " + std::to_string(*bad);
}

}  // namespace ostrel::detail::wire
