#pragma once

// A Chunk record's records as they were before compression, checked against the chunk's
// uncompressed CRC when it has one.

#include <string>

#include "mcap/Compression.h"
#include "mcap/Records.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

/// Replaces `records` with the chunk's records; fails for a compression this room does not
/// read, damaged data or a CRC that does not match.
Status UnpackChunk(Decompressor& decompressor, const Chunk& chunk, std::string& records);

}  // namespace ostrel::detail::mcap
