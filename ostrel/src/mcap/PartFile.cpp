/*
 * Writes a file under a part name and gives it its final name as the last step. Create vets the
 * target and opens the part file, Append adds bytes through the descriptor, and Commit or Discard
 * ends the writing. The descriptor m_fd carries the state: it is -1 once the file was committed,
 * discarded or moved from, and Append and Commit then return an error while Discard does nothing.
 */
#include "mcap/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace ostrel::detail::mcap {
namespace {

std::string Cause(int error) { return std::generic_category().message(error); }

// The folder that holds `path`, for syncing its entry.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  // A bare name such as "run.mcap" has an empty parent, which open would refuse, so "." stands in
  // for it.
  const auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path{"."} : parent;
}

// Syncing a file does not make its name durable: the rename lives in the folder, which needs an
// fsync of its own.
Status SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Error{"cannot open folder " + folder.string() + " to sync it: " + Cause(errno)};
  const bool synced = ::fsync(fd) == 0;
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!synced) return Error{"cannot sync folder " + folder.string() + ": " + Cause(error)};
  return {};
}

// rename(2) that never replaces an existing `to`.
int RenameNoReplace(const char* from, const char* to) {
  // The kernel checks and renames in one step, so no other process can create `to` in between.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; any other, EEXIST among them, reaches the caller
  // through errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

std::filesystem::path PartPathFor(const std::filesystem::path& finalPath) {
  std::filesystem::path part = finalPath;
  // += extends the name without adding a separator: "a/run.mcap" becomes "a/run.mcap.part", in the
  // same folder as the final name.
  part += ".part";
  return part;
}

Result<PartFile> PartFile::Create(const std::filesystem::path& finalPath, bool overwrite) {
  const std::filesystem::path partPath = PartPathFor(finalPath);
  struct stat info {};
  // lstat looks at a link itself, so a link whose target is gone still counts as an existing name.
  if (::lstat(finalPath.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return Error{finalPath.string() + " is a folder; choose a file name"};
    }
    // Overwriting would put the recording in place of a FIFO or a device node.
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      return Error{finalPath.string() + " is not a regular file; choose a file name"};
    }
    if (!overwrite) {
      return Error{finalPath.string() + " exists; choose another name or allow overwriting it"};
    }
  }
  // O_EXCL makes the check and the creation one step, so two writers cannot share a part file and
  // an earlier one is never truncated.
  const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Error{partPath.string() +
                   " exists, left by a writer that did not finish; read what it holds, then "
                   "move or delete it"};
    }
    return Error{"cannot create " + partPath.string() + ": " + Cause(errno) +
                 "; choose a folder you can write to"};
  }
  return PartFile{finalPath, partPath, fd, overwrite};
}

PartFile::PartFile(std::filesystem::path finalPath, std::filesystem::path partPath, int fd,
                   bool overwrite) noexcept
    : m_final{std::move(finalPath)},
      m_part{std::move(partPath)},
      m_fd{fd},
      m_overwrite{overwrite} {}

PartFile::PartFile(PartFile&& other) noexcept
    : m_final{std::move(other.m_final)},
      m_part{std::move(other.m_part)},
      m_fd{std::exchange(other.m_fd, -1)},
      m_overwrite{other.m_overwrite},
      m_size{other.m_size} {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak; its part file stays on disk.
    CloseQuietly();
    m_final = std::move(other.m_final);
    m_part = std::move(other.m_part);
    m_fd = std::exchange(other.m_fd, -1);
    m_overwrite = other.m_overwrite;
    m_size = other.m_size;
  }
  return *this;
}

PartFile::~PartFile() { CloseQuietly(); }

void PartFile::CloseQuietly() noexcept {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

Status PartFile::Append(std::string_view bytes) {
  if (m_fd < 0) return Error{"cannot write " + m_part.string() + ": it is closed"};
  while (!bytes.empty()) {
    // write may take fewer bytes than asked: of 10 bytes it may take 6, and the next round offers
    // the other 4.
    const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{"cannot write " + m_part.string() + ": " + Cause(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    m_size += static_cast<std::uint64_t>(written);
  }
  return {};
}

void PartFile::Discard() noexcept {
  // After Commit the part name may belong to another writer, so it must not be unlinked.
  if (m_fd < 0) return;
  CloseQuietly();
  ::unlink(m_part.c_str());
}

Status PartFile::Commit() {
  if (m_fd < 0) return Error{"cannot finish " + m_part.string() + ": it is closed"};
  // The data has to be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(m_fd) != 0) {
    return Error{"cannot sync " + m_part.string() + ": " + Cause(errno) +
                 "; it keeps what was written"};
  }
  // Given up before close, so that the destructor cannot close the same number a second time.
  const int fd = std::exchange(m_fd, -1);
  if (::close(fd) != 0) {
    return Error{"cannot close " + m_part.string() + ": " + Cause(errno) +
                 "; it keeps what was written"};
  }
  const int renamed = m_overwrite ? std::rename(m_part.c_str(), m_final.c_str())
                                  : RenameNoReplace(m_part.c_str(), m_final.c_str());
  if (renamed != 0) {
    const int error = errno;
    if (error == EEXIST) {
      return Error{m_final.string() +
                   " was made by someone else while writing; the data stays in " + m_part.string()};
    }
    return Error{"cannot rename " + m_part.string() + " to " + m_final.string() + ": " +
                 Cause(error) + "; the data stays in " + m_part.string()};
  }
  // An error from here comes after the rename: the file already stands under its final name.
  return SyncFolder(FolderOf(m_final));
}

}  // namespace ostrel::detail::mcap
