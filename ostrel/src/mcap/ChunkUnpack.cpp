/*
 * Decompresses a chunk and then compares the CRC of the result with the stored one, so damage that
 * decompression lets through can still be caught.
 */
#include "mcap/ChunkUnpack.h"

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {

Status UnpackChunk(Decompressor& decompressor, const Chunk& chunk, std::string& records) {
  if (Status done = decompressor.Decompress(chunk.compression, chunk.records,
                                            chunk.uncompressedSize, records);
      !done) {
    return done;
  }
  // A stored 0 means no CRC was recorded, so nothing is compared.
  if (chunk.uncompressedCrc != 0) {
    const std::uint32_t crc = Crc32Of(records);
    if (crc != chunk.uncompressedCrc) {
      return Error{"the chunk fails its CRC (stored " + std::to_string(chunk.uncompressedCrc) +
                   ", computed " + std::to_string(crc) + ")"};
    }
  }
  return {};
}

}  // namespace ostrel::detail::mcap
