#pragma once

// A file opened for reading at any offset (pread), with its size taken at open and a count
// of the bytes read, so that a caller can tell what a step cost. ReadAt may be called from
// several threads at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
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

/// Reads a file front to back through a read-ahead buffer, so that many small records cost
/// few system calls. A view stays valid until the next View.
class FileWindow {
 public:
  explicit FileWindow(const RandomAccessFile& file, std::size_t readAhead = std::size_t{1} << 20)
      : m_file{file}, m_readAhead{readAhead} {}

  /// The `length` bytes at `offset`; fails when the file ends before.
  Result<std::string_view> View(std::uint64_t offset, std::uint64_t length);

 private:
  const RandomAccessFile& m_file;
  std::size_t m_readAhead;
  std::string m_buffer;
  std::uint64_t m_bufferOffset = 0;
};

}  // namespace ostrel::detail::mcap
