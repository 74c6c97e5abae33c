/*
 * Wraps libzstd behind two movable objects, each owning one context that is reused from call to
 * call. Decompress checks the claimed size and the format name before it resizes out, so a claim
 * over the limit or an unread format costs no allocation. Library failures come back as an Error
 * with zstd's own message, and out then holds nothing a caller may use.
 */
#include "mcap/Compression.h"

#include <zstd.h>

namespace ostrel::detail::mcap {

std::string_view CompressionName(Compression compression) noexcept {
  return compression == Compression::kZstd ? "zstd" : "";
}

// Creation may give null; Compress tests for that because a constructor has no Status to return.
// Freeing null is allowed.
struct Compressor::Context {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ~Context() { ZSTD_freeCCtx(cctx); }
};

Compressor::Compressor(int zstdLevel)
    : m_context{std::make_unique<Context>()}, m_level{zstdLevel} {}
// Defined here, where Context is complete, as unique_ptr needs that to delete it.
Compressor::~Compressor() = default;
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;

Status Compressor::Compress(Compression compression, std::string_view in, std::string& out) {
  if (compression == Compression::kNone) {
    out.assign(in);
    return {};
  }
  if (m_context->cctx == nullptr) return Error{"zstd: cannot create a compression context"};
  // Room for the worst case, as compressed data can be longer than its input; out is cut to the
  // real size afterwards.
  out.resize(ZSTD_compressBound(in.size()));
  const std::size_t size =
      ZSTD_compressCCtx(m_context->cctx, out.data(), out.size(), in.data(), in.size(), m_level);
  if (ZSTD_isError(size) != 0) {
    return Error{std::string{"zstd cannot compress a chunk: "} + ZSTD_getErrorName(size)};
  }
  out.resize(size);
  return {};
}

struct Decompressor::Context {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ~Context() { ZSTD_freeDCtx(dctx); }
};

Decompressor::Decompressor() : m_context{std::make_unique<Context>()} {}
Decompressor::~Decompressor() = default;
Decompressor::Decompressor(Decompressor&&) noexcept = default;
Decompressor& Decompressor::operator=(Decompressor&&) noexcept = default;

Status Decompressor::Decompress(std::string_view compression, std::string_view in,
                                std::uint64_t uncompressedSize, std::string& out) {
  if (uncompressedSize > kMaxChunkBytes) {
    return Error{"chunk claims " + std::to_string(uncompressedSize) +
                 " bytes uncompressed, more than the " + std::to_string(kMaxChunkBytes) +
                 " this reader takes"};
  }
  if (compression.empty()) {
    if (in.size() != uncompressedSize) {
      return Error{"uncompressed chunk holds " + std::to_string(in.size()) + " bytes but claims " +
                   std::to_string(uncompressedSize)};
    }
    out.assign(in);
    return {};
  }
  if (compression == "lz4") {
    return Error{
        "chunk is lz4-compressed, which this reader does not read; convert the file "
        "to zstd or uncompressed chunks"};
  }
  if (compression != "zstd") {
    return Error{"chunk uses unknown compression \"" + std::string{compression} + "\""};
  }
  if (m_context->dctx == nullptr) return Error{"zstd: cannot create a decompression context"};
  // Room for exactly the claimed size: zstd reports an error if the data needs more, and the size
  // test below catches data that gives less.
  out.resize(static_cast<std::size_t>(uncompressedSize));
  const std::size_t size =
      ZSTD_decompressDCtx(m_context->dctx, out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(size) != 0) {
    return Error{std::string{"zstd cannot decompress the chunk: "} + ZSTD_getErrorName(size)};
  }
  if (size != uncompressedSize) {
    return Error{"chunk decompresses to " + std::to_string(size) + " bytes but claims " +
                 std::to_string(uncompressedSize)};
  }
  return {};
}

}  // namespace ostrel::detail::mcap
