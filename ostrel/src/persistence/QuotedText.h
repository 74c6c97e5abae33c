#pragma once

// Paths and strings as the persistence file writes them: between double quotes, with every
// byte kept. Printable ASCII and well-formed UTF-8 stay as they are, so that a person reads
// the text; a quote, a backslash, control characters and bytes that are not UTF-8 are
// escaped, so that one entry stays on one line and any byte comes back as it was.
//
// Escapes: \" \\ \n \r \t, and \xHH (two hex digits) for any other byte.

#include <string>
#include <string_view>

#include "persistence/Result.h"

namespace ostrel::detail::persistence {

/// Appends `bytes` quoted and escaped.
void AppendQuoted(std::string& out, std::string_view bytes);

/// Reads the quoted text at the start of `rest`, its bytes unescaped, and removes it from
/// `rest`; or why `rest` does not start with a well-formed quoted text.
Result<std::string> ReadQuoted(std::string_view& rest);

/// `text` quoted for a message, cut to about `limit` bytes ("..." marks a cut).
std::string ShownText(std::string_view text, std::size_t limit = 40);

}  // namespace ostrel::detail::persistence
