#pragma once

// The table's one text rule: every path and every string it holds is valid UTF-8 (RFC 3629:
// no overlong forms, no surrogates, nothing beyond U+10FFFF). A path that is not is
// refused, wherever it comes from. A string value that is not is repaired: each maximal
// subpart of an ill-formed sequence becomes one U+FFFD, as the Unicode Standard recommends
// (chapter 3, "U+FFFD Substitution of Maximal Subparts") and as browsers decode. So a value
// a program sets from bytes it did not check still shows, and no frame, schema or file
// name we write can hold a byte that cuts a client off.
//
// The store applies the rule at its doors (docs/protocol.md, "Text"); the client library
// and the tools apply it before they send, so that a refusal is told where it is made.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::detail::wire {

/// The length, 1 to 4, of the well-formed character that starts at `at`; 0 when the bytes
/// there start none (a continuation byte, a byte never used, an overlong form, a surrogate,
/// beyond U+10FFFF, or a sequence cut short by the end).
std::size_t Utf8CharLength(std::string_view text, std::size_t at) noexcept;

/// The offset of the first byte that is not part of a well-formed character; nullopt when
/// `text` is valid UTF-8.
std::optional<std::size_t> FirstBadUtf8(std::string_view text) noexcept;

inline bool IsValidUtf8(std::string_view text) noexcept { return !FirstBadUtf8(text); }

/// `text` with each maximal subpart of an ill-formed sequence replaced by U+FFFD; valid
/// text comes back unchanged.
std::string RepairUtf8(std::string_view text);

/// Why `path` may not name anything ("the path is not valid UTF-8: byte 0xff at offset 4"),
/// or nullopt when it is valid UTF-8. One line.
std::optional<std::string> CheckPathText(std::string_view path);

}  // namespace ostrel::detail::wire
