#pragma once

// Opens a file by its index alone: the Footer at the end, the summary section it points at,
// the Header and the Metadata records the summary indexes. What it reads does not grow with
// the number of messages, so that a long recording opens at once; what it holds does not
// grow with what the Footer claims: the summary is read record by record, each no longer
// than a reader holds (kMaxHeldRecordBytes), and the CRC is taken as it goes.

#include <optional>

#include "mcap/FileIndex.h"
#include "mcap/RandomAccessFile.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

/// The file's index from its summary (fromSummary set), or nullopt when only a scan tells
/// what the file holds: a sound Footer with no summary, or a summary that does not index
/// its messages (messages outside chunks, no Statistics). Fails with why the Footer or the
/// summary cannot be used (the caller then scans).
ostrel::Result<std::optional<FileIndex>, Damage> ReadSummary(const RandomAccessFile& file);

}  // namespace ostrel::detail::mcap
