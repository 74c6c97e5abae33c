#pragma once

// A chunk's records compressed for writing, and decompressed for reading: zstd (libzstd) or
// none. lz4 chunks are refused with a reason, as is any other compression name. Each object
// keeps its zstd context between chunks; one object per thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mcap/Result.h"

namespace ostrel::detail::mcap {

enum class Compression { kNone, kZstd };

/// The name a Chunk record carries: "" or "zstd".
std::string_view CompressionName(Compression compression) noexcept;

/// The most uncompressed bytes a chunk may claim for a reader to take it: the reader holds a
/// chunk's records whole, so a chunk must fit in memory, and one of a file damaged or made
/// to harm must not take more. Writers close chunks far below it (ours at 1 MiB, others'
/// defaults are a few MiB), so that only a single message of more than this is refused.
inline constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{256} << 20;

class Compressor {
 public:
  /// zstd's level (1 fastest ... 19); 3 is zstd's own default.
  explicit Compressor(int zstdLevel = 3);
  ~Compressor();
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;

  /// Replaces `out` with `in` compressed.
  Status Compress(Compression compression, std::string_view in, std::string& out);

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
  int m_level;
};

/// Decompresses a chunk's records fed piece by piece, so that a reader holds the output and
/// one piece of the input, never the whole compressed chunk. The output grows as it is
/// made, never ahead of it to the size the chunk claims: a chunk claiming 1 GiB that holds a
/// few kilobytes costs a few kilobytes.
class Decompressor {
 public:
  Decompressor();
  ~Decompressor();
  Decompressor(Decompressor&&) noexcept;
  Decompressor& operator=(Decompressor&&) noexcept;

  /// Starts one chunk's records, decompressed by the named compression into `out` (emptied;
  /// it must outlive Finish), which must come to `uncompressedSize` bytes. Fails for lz4,
  /// unknown names and sizes over kMaxChunkBytes, each with a reason.
  Status Begin(std::string_view compression, std::uint64_t uncompressedSize, std::string& out);
  /// The next piece of the compressed records. Fails for damaged data, or for output beyond
  /// the size claimed.
  Status Feed(std::string_view piece);
  /// After the last piece: fails when the data ends early or comes to another size.
  Status Finish();

 private:
  // More room for the output, never past one byte beyond the size claimed.
  void Grow();

  struct Context;
  std::unique_ptr<Context> m_context;
  std::string* m_out = nullptr;
  bool m_zstd = false;
  std::uint64_t m_claimed = 0;
  std::size_t m_produced = 0;
  // zstd is inside a frame: more input is needed to end it.
  bool m_frameOpen = false;
};

}  // namespace ostrel::detail::mcap
