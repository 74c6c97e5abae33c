#pragma once

// Text from a recording as a line of ours shows it: a file's topics, schema names, field
// names and the reasons a reader gives can hold any bytes, and a note must stay one line of
// valid UTF-8 whatever they are, so that a recording can never write lines of its own into
// a log. Pure.

#include <string>
#include <string_view>

namespace ostrel::detail::replay {

/// `text` with control characters (C0, DEL, C1) written as escapes ("\n", "\t", "\x1b",
/// "\u0085") and bytes that are not UTF-8 as "\xNN"; a backslash stays as it is. Valid UTF-8
/// otherwise comes through unchanged.
std::string ShownText(std::string_view text);

}  // namespace ostrel::detail::replay
