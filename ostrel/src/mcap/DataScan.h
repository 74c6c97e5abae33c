#pragma once

// Opens a file without its summary: reads every record from the start, checks it (framing,
// fields, CRCs, channels defined before their messages, ids never redefined), and indexes the
// messages block by block. It stops at the first record it cannot read and says where and
// why, so that a truncated or damaged file gives every message before the damage. Chunks
// are decompressed to be checked and indexed, one at a time; only the index is kept.

#include "mcap/FileIndex.h"
#include "mcap/RandomAccessFile.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

/// The file's index as far as it can be read (fromSummary unset; damage set when the scan
/// stopped before a Footer and the closing magic). Fails only when the file does not start
/// as an MCAP file or cannot be read at all.
Result<FileIndex> ScanFile(const RandomAccessFile& file);

}  // namespace ostrel::detail::mcap
