/*
 * Turns a Chunk record back into the records it holds. ReadChunkHead decodes the head and checks
 * its lengths, then UnpackChunk runs the decompressor through Begin, Feed and Finish and checks
 * the result's CRC.
 */
#include "mcap/ChunkUnpack.h"

#include <algorithm>

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {
namespace {

Status CheckCrc(std::uint32_t stored, const std::string& records) {
  // In MCAP a stored CRC of 0 means that none was computed, so there is nothing to compare.
  if (stored == 0) return {};
  const std::uint32_t crc = Crc32Of(records);
  if (crc == stored) return {};
  return Error{"the chunk fails its CRC (stored " + std::to_string(stored) + ", computed " +
               std::to_string(crc) + ")"};
}

}  // namespace

Result<ChunkHead> ReadChunkHead(FileWindow& window, std::uint64_t contentOffset,
                                std::uint64_t contentLength) {
  auto start = window.View(contentOffset, std::min<std::uint64_t>(contentLength, kChunkHeadBytes));
  if (!start) return start.error();
  auto head = DecodeChunkHead(start.value());
  if (!head || head->recordsLength > contentLength - head->recordsOffset) {
    return Error{"malformed Chunk record"};
  }
  return std::move(*head);
}

Status UnpackChunk(Decompressor& decompressor, const ChunkHead& head, const RecordPieces& pieces,
                   std::string& records) {
  if (Status begun = decompressor.Begin(head.compression, head.uncompressedSize, records); !begun) {
    return begun;
  }
  // A failed piece still ends the chunk with Finish, which makes the decompressor let go of
  // `records`; the piece's own error is the one returned.
  if (Status fed = pieces([&](std::string_view piece) { return decompressor.Feed(piece); }); !fed) {
    (void)decompressor.Finish();
    return fed;
  }
  if (Status done = decompressor.Finish(); !done) return done;
  return CheckCrc(head.uncompressedCrc, records);
}

}  // namespace ostrel::detail::mcap
