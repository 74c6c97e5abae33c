/*
 * Reads a regular file at arbitrary offsets and puts a read-ahead buffer on top for sequential
 * use. Open fixes the size that ReadAt checks each request against; FileWindow::View answers from
 * its buffer when it can and otherwise refills it through ReadAt, and Stream is a loop over View.
 * The window keeps a reference to the file, which must outlive it.
 */
#include "mcap/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace ostrel::detail::mcap {

namespace {

// What a file that is not a regular one is, for the line that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

}  // namespace

Result<RandomAccessFile> RandomAccessFile::Open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return Error{"cannot open " + path.string() + ": " + std::generic_category().message(errno)};
  }
  struct stat info {};
  // fstat asks about the opened descriptor, so kind and size belong to this very file even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    const std::string cause = std::generic_category().message(errno);
    ::close(fd);
    return Error{"cannot read " + path.string() + ": " + cause};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": it is " + KindOf(info.st_mode) +
                 ", not a recording file; give the path of an .mcap file"};
  }
  return RandomAccessFile{path, fd, static_cast<std::uint64_t>(info.st_size)};
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : m_path{std::move(other.m_path)},
      m_fd{std::exchange(other.m_fd, -1)},
      m_size{other.m_size},
      m_bytesRead{other.m_bytesRead.load(std::memory_order_relaxed)} {}

RandomAccessFile::~RandomAccessFile() {
  if (m_fd >= 0) ::close(m_fd);
}

Status RandomAccessFile::ReadAt(std::uint64_t offset, std::uint64_t length,
                                std::string& out) const {
  // Subtracting avoids an overflow of offset + length, and the first test keeps the subtraction
  // from wrapping. With a size of 100, offset 90 and length 20 fail because 20 > 10.
  if (offset > m_size || length > m_size - offset) {
    return Error{"the file ends at byte " + std::to_string(m_size) + ", before byte " +
                 std::to_string(offset) + " + " + std::to_string(length)};
  }
  out.resize(static_cast<std::size_t>(length));
  std::size_t done = 0;
  while (done < out.size()) {
    // pread leaves the descriptor's position alone, so parallel reads do not disturb each other;
    // it may also return less than asked, hence the loop.
    const ssize_t got =
        ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const std::string cause =
          got < 0 ? std::generic_category().message(errno) : std::string{"it is shorter now"};
      return Error{"cannot read " + m_path.string() + ": " + cause};
    }
    done += static_cast<std::size_t>(got);
  }
  m_bytesRead.fetch_add(length, std::memory_order_relaxed);
  return {};
}

Result<std::string_view> FileWindow::View(std::uint64_t offset, std::uint64_t length) {
  // With 500 bytes buffered from offset 1000, a request for 300 at 1200 is inside, and one for 301
  // is not.
  const bool inside = offset >= m_bufferOffset && offset - m_bufferOffset <= m_buffer.size() &&
                      length <= m_buffer.size() - (offset - m_bufferOffset);
  if (!inside) {
    const std::uint64_t left = offset <= m_file.size() ? m_file.size() - offset : 0;
    const std::uint64_t want = std::max<std::uint64_t>(length, m_readAhead);
    // The read-ahead is cut to what the file has left: 10 bytes before the end, a request for 5
    // reads 10. A request for 20 there keeps its full length, so ReadAt refuses it instead of
    // giving a short view.
    if (Status read = m_file.ReadAt(offset, std::min(want, std::max(left, length)), m_buffer);
        !read) {
      return read.error();
    }
    m_bufferOffset = offset;
  }
  return std::string_view{m_buffer}.substr(static_cast<std::size_t>(offset - m_bufferOffset),
                                           static_cast<std::size_t>(length));
}

Status FileWindow::Stream(std::uint64_t offset, std::uint64_t length, const PieceSink& take) {
  while (length > 0) {
    // Pieces no longer than the read-ahead keep the buffer from growing with `length`: 2.5 MiB at
    // the default 1 MiB pass as 1, 1 and 0.5 MiB.
    const std::uint64_t piece = std::min<std::uint64_t>(length, m_readAhead);
    auto view = View(offset, piece);
    if (!view) return view.error();
    if (Status taken = take(view.value()); !taken) return taken;
    offset += piece;
    length -= piece;
  }
  return {};
}

}  // namespace ostrel::detail::mcap
