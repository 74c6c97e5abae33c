#pragma once

// Opens a file by its index alone: the Footer at the end, the summary section it points at,
// the Header and the Metadata records the summary indexes. What it reads does not grow with
// the number of messages, so that a long recording opens at once.

#include <variant>

#include "mcap/FileIndex.h"
#include "mcap/RandomAccessFile.h"

namespace ostrel::detail::mcap {

/// The file has a sound Footer with no summary, or a summary that does not index its
/// messages (messages outside chunks, no Statistics): only a scan tells what it holds.
struct NeedsScan {};

/// The file's index from its summary (fromSummary set); NeedsScan; or why the Footer or the
/// summary cannot be used (the caller then scans).
std::variant<FileIndex, NeedsScan, Damage> ReadSummary(const RandomAccessFile& file);

}  // namespace ostrel::detail::mcap
