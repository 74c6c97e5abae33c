/*
 * Wraps libzstd for whole-chunk compression and piecewise decompression, with a plain copy when no
 * compression is named. A decompressor takes one chunk at a time: Begin checks the claim and ties
 * the object to an output string, Feed appends to that string, and Finish trims it, compares its
 * size with the claim and lets it go. Between chunks only the zstd context is kept, and the output
 * pointer is null, which is how Feed and Finish know that no chunk is open.
 */
#include "mcap/Compression.h"

#include <zstd.h>

#include <algorithm>

namespace ostrel::detail::mcap {

std::string_view CompressionName(Compression compression) noexcept {
  return compression == Compression::kZstd ? "zstd" : "";
}

// Creating the context can fail and leave a null pointer, which Compress checks before using zstd;
// ZSTD_freeCCtx accepts null.
struct Compressor::Context {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ~Context() { ZSTD_freeCCtx(cctx); }
};

Compressor::Compressor(int zstdLevel)
    : m_context{std::make_unique<Context>()}, m_level{zstdLevel} {}
// Defaulted here rather than in the header because unique_ptr can delete a Context only where that
// type is complete.
Compressor::~Compressor() = default;
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;

Status Compressor::Compress(Compression compression, std::string_view in, std::string& out) {
  if (compression == Compression::kNone) {
    out.assign(in);
    return {};
  }
  if (m_context->cctx == nullptr) return Error{"zstd: cannot create a compression context"};
  // ZSTD_compressBound gives the worst-case size, so the output fits even when the data does not
  // shrink; the string is cut to the real size afterwards.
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

namespace {

// The first size the output is given, and what it at least doubles by.
constexpr std::size_t kFirstOutputBytes = std::size_t{64} << 10;

std::string Bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

Status Decompressor::Begin(std::string_view compression, std::uint64_t uncompressedSize,
                           std::string& out) {
  // Cleared first and set again only after every check has passed, so that after a failed Begin
  // both Feed and Finish return an error instead of writing to an old string.
  m_out = nullptr;
  out.clear();
  if (uncompressedSize > kMaxChunkBytes) {
    return Error{"chunk claims " + std::to_string(uncompressedSize) +
                 " bytes uncompressed, more than the " + std::to_string(kMaxChunkBytes) +
                 " this reader takes"};
  }
  if (compression == "lz4") {
    return Error{
        "chunk is lz4-compressed, which this reader does not read; convert the file "
        "to zstd or uncompressed chunks"};
  }
  if (!compression.empty() && compression != "zstd") {
    return Error{"chunk uses unknown compression \"" + std::string{compression} + "\""};
  }
  m_zstd = !compression.empty();
  if (m_zstd) {
    if (m_context->dctx == nullptr) return Error{"zstd: cannot create a decompression context"};
    // The last chunk may have stopped in the middle of a frame. Resetting the session drops that
    // state but keeps the context's memory for reuse.
    ZSTD_DCtx_reset(m_context->dctx, ZSTD_reset_session_only);
  }
  m_out = &out;
  m_claimed = uncompressedSize;
  m_produced = 0;
  m_frameOpen = false;
  return {};
}

void Decompressor::Grow() {
  std::string& out = *m_out;
  // One byte past the claim, so that output beyond it shows.
  const std::uint64_t most = m_claimed + 1;
  // With a claim of 200,000 bytes the output grows to 65,536, then 131,072, then 200,001; with a
  // claim of 10 it goes straight to 11.
  const std::uint64_t wanted =
      std::min<std::uint64_t>(most, std::max<std::uint64_t>(out.size() * 2, kFirstOutputBytes));
  out.resize(static_cast<std::size_t>(wanted));
}

Status Decompressor::Feed(std::string_view piece) {
  if (m_out == nullptr) return Error{"no chunk is being decompressed"};
  std::string& out = *m_out;
  if (!m_zstd) {
    // m_produced never exceeds m_claimed here, so the subtraction cannot wrap, as adding the
    // piece's size to m_produced might.
    if (piece.size() > m_claimed - m_produced) {
      return Error{"uncompressed chunk holds more than the " + Bytes(m_claimed) + " it claims"};
    }
    out.append(piece);
    m_produced = out.size();
    return {};
  }
  ZSTD_inBuffer in{piece.data(), piece.size(), 0};
  for (;;) {
    if (m_produced == out.size()) Grow();
    // zstd writes on from m_produced, after the output of earlier pieces. The buffer is described
    // afresh on each turn because Grow may have moved the string's memory.
    ZSTD_outBuffer to{out.data(), out.size(), m_produced};
    const std::size_t hint = ZSTD_decompressStream(m_context->dctx, &to, &in);
    if (ZSTD_isError(hint) != 0) {
      return Error{std::string{"zstd cannot decompress the chunk: "} + ZSTD_getErrorName(hint)};
    }
    m_produced = to.pos;
    if (m_produced > m_claimed) {
      return Error{"chunk decompresses to more than the " + Bytes(m_claimed) + " it claims"};
    }
    m_frameOpen = hint != 0;
    // Done with this piece once zstd has taken all of it and has nothing left to write.
    if (in.pos == in.size && to.pos < to.size) return {};
  }
}

Status Decompressor::Finish() {
  if (m_out == nullptr) return Error{"no chunk is being decompressed"};
  std::string& out = *m_out;
  // Let go before the checks, so that the chunk is over whether they pass or not.
  m_out = nullptr;
  out.resize(m_produced);
  if (m_frameOpen) return Error{"zstd cannot decompress the chunk: its data ends inside a frame"};
  if (m_produced != m_claimed) {
    return Error{std::string{m_zstd ? "chunk decompresses to " : "uncompressed chunk holds "} +
                 Bytes(m_produced) + " but claims " + std::to_string(m_claimed)};
  }
  return {};
}

}  // namespace ostrel::detail::mcap
