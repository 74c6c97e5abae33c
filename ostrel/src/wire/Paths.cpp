/*
 * Checks a normalised path for emptiness, length, control characters and then UTF-8, returning the
 * reason for the first rule broken.
 */
#include "wire/Paths.h"

#include "wire/ProtocolLimits.h"
#include "wire/Utf8.h"

namespace ostrel::detail::wire {

std::optional<std::string> CheckPath(std::string_view normalized, bool allowEmpty) {
  if (normalized.empty() && !allowEmpty) return "path must name at least one entry";
  if (normalized.size() > kMaxPathBytes) {
    return "path is " + std::to_string(normalized.size()) + " bytes long; the limit is " +
           std::to_string(kMaxPathBytes);
  }
  for (const char c : normalized) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::string{"path contains a control character"};
  }
  return CheckPathText(normalized);
}

}  // namespace ostrel::detail::wire
