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
/// chunk whole, and a damaged size field must not make it allocate without bound.
inline constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{1} << 30;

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

class Decompressor {
 public:
  Decompressor();
  ~Decompressor();
  Decompressor(Decompressor&&) noexcept;
  Decompressor& operator=(Decompressor&&) noexcept;

  /// Replaces `out` with `in` decompressed by the named compression; the result must be
  /// `uncompressedSize` bytes long. Fails for lz4, unknown names, sizes over kMaxChunkBytes
  /// and damaged data, each with a reason.
  Status Decompress(std::string_view compression, std::string_view in,
                    std::uint64_t uncompressedSize, std::string& out);

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace ostrel::detail::mcap
