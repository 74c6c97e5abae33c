#pragma once

// A Chunk record's records as they were before compression, checked against the chunk's
// uncompressed CRC when it has one. The compressed records are read from the file piece by
// piece, so that a reader holds the chunk's records and one piece, never the chunk whole.

#include <cstdint>
#include <functional>
#include <string>

#include "mcap/Compression.h"
#include "mcap/RandomAccessFile.h"
#include "mcap/Records.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

/// The head of the Chunk record whose content of `contentLength` bytes starts at
/// `contentOffset`; fails for a malformed head or records that run past the content.
Result<ChunkHead> ReadChunkHead(FileWindow& window, std::uint64_t contentOffset,
                                std::uint64_t contentLength);

/// Hands each piece of a chunk's compressed records to `take`, in order.
using RecordPieces = std::function<Status(const PieceSink& take)>;

/// Replaces `records` with the records of the chunk `head` describes, whose compressed bytes
/// `pieces` gives; fails for a compression this room does not read, damaged data, a size
/// other than the one claimed or a CRC that does not match.
Status UnpackChunk(Decompressor& decompressor, const ChunkHead& head, const RecordPieces& pieces,
                   std::string& records);

}  // namespace ostrel::detail::mcap
