#pragma once

// The file-system calls that persistence makes, behind one small interface, so that a test
// can see their order and make any one of them fail. Every call returns 0 or the errno of
// its failure; none throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::detail::persistence {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Reads the whole regular file `path` into `bytes`, at most `mostBytes` of them: EFBIG
  /// when it holds more, EISDIR when `path` is a folder, ENODEV when it is anything else that
  /// is not a regular file (a FIFO, a device, a socket), without waiting for a writer.
  virtual int ReadFile(const std::string& path, std::string& bytes, std::size_t mostBytes) = 0;
  /// Creates `path` for writing, failing with EEXIST when it exists (O_CREAT|O_EXCL).
  virtual int CreateNew(const std::string& path, int& fd) = 0;
  /// Writes all of `bytes` to `fd`.
  virtual int WriteAll(int fd, std::string_view bytes) = 0;
  /// Flushes `fd`'s data to the disk (fsync).
  virtual int SyncFile(int fd) = 0;
  /// Closes `fd`; the descriptor is gone even when this fails.
  virtual int Close(int fd) = 0;
  /// Renames `from` to `to`, replacing `to` at once (rename(2)).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  /// Gives the file `existing` the second name `name`, failing with EEXIST when `name`
  /// exists (link(2)).
  virtual int Link(const std::string& existing, const std::string& name) = 0;
  /// Removes the name `path` (unlink(2)).
  virtual int Remove(const std::string& path) = 0;
  /// Flushes the folder `folder`'s entries (the names in it) to the disk.
  virtual int SyncFolder(const std::string& folder) = 0;
  /// Opens `path` (creating it when missing) and takes an exclusive flock(2) on it without
  /// waiting: EWOULDBLOCK when another open file holds it. The kernel drops the lock when
  /// `fd` is closed or the process ends, however it ends.
  virtual int LockFile(const std::string& path, int& fd) = 0;
};

/// The real file system (POSIX calls, descriptors closed on exec).
FileSystem& RealFileSystem();

/// The text of an errno value ("No space left on device").
std::string ErrorText(int error);

}  // namespace ostrel::detail::persistence
