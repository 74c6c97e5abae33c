#pragma once

// A file opened for reading at any offset (pread), with its size taken at open and a count
// of the bytes read, so that a caller can tell what a step cost. ReadAt may be called from
// several threads at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mcap/Result.h"

namespace ostrel::detail::mcap {

class RandomAccessFile {
 public:
  static Result<RandomAccessFile> Open(const std::filesystem::path& path);

  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&&) = delete;
  RandomAccessFile(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  /// Replaces `out` with the `length` bytes at `offset`; fails when the file ends before.
  Status ReadAt(std::uint64_t offset, std::uint64_t length, std::string& out) const;

  std::uint64_t size() const noexcept { return m_size; }
  const std::filesystem::path& path() const noexcept { return m_path; }
  std::uint64_t BytesRead() const noexcept { return m_bytesRead.load(std::memory_order_relaxed); }

 private:
  RandomAccessFile(std::filesystem::path path, int fd, std::uint64_t size) noexcept
      : m_path{std::move(path)}, m_fd{fd}, m_size{size} {}

  std::filesystem::path m_path;
  int m_fd = -1;
  std::uint64_t m_size = 0;
  mutable std::atomic<std::uint64_t> m_bytesRead{0};
};

/// Takes one piece of a stream of bytes; a failure stops the stream.
using PieceSink = std::function<Status(std::string_view piece)>;

/// Reads a file front to back through a read-ahead buffer, so that many small records cost
/// few system calls, and long stretches pass through it piece by piece. A view stays valid
/// until the next View or Stream.
class FileWindow {
 public:
  explicit FileWindow(const RandomAccessFile& file, std::size_t readAhead = std::size_t{1} << 20)
      : m_file{file}, m_readAhead{readAhead} {}

  /// The `length` bytes at `offset`; fails when the file ends before. The buffer grows to
  /// `length`: for stretches a caller has bounded.
  Result<std::string_view> View(std::uint64_t offset, std::uint64_t length);
  /// Passes the `length` bytes at `offset` to `take` in order, a piece of at most the
  /// read-ahead at a time, whatever `length` is; stops at the first failure (a read's, or
  /// one `take` returns).
  Status Stream(std::uint64_t offset, std::uint64_t length, const PieceSink& take);

 private:
  const RandomAccessFile& m_file;
  std::size_t m_readAhead;
  std::string m_buffer;
  std::uint64_t m_bufferOffset = 0;
};

}  // namespace ostrel::detail::mcap
