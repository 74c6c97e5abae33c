// The real file system behind FileSystem.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "persistence/FileSystem.h"

namespace ostrel::detail::persistence {
namespace {

// New files get the usual mode; the process's umask narrows it.
constexpr mode_t kFileMode = 0666;

int Errno() { return errno != 0 ? errno : EIO; }

class PosixFileSystem final : public FileSystem {
 public:
  int ReadFile(const std::string& path, std::string& bytes, std::size_t mostBytes) override {
    bytes.clear();
    // O_NONBLOCK, so that a FIFO without a writer is refused rather than waited for; it
    // changes nothing for a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Errno();
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      error = Errno();
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
      error = ENODEV;
    } else if (static_cast<std::uintmax_t>(info.st_size) > mostBytes) {
      error = EFBIG;
    } else {
      bytes.reserve(static_cast<std::size_t>(info.st_size));
      char buffer[65536];
      for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
          bytes.append(buffer, static_cast<std::size_t>(got));
          // A file that grows while it is read is held to the same bound.
          if (bytes.size() > mostBytes) {
            error = EFBIG;
            break;
          }
        } else if (got == 0) {
          break;
        } else if (errno != EINTR) {
          error = Errno();
          break;
        }
      }
    }
    ::close(fd);
    if (error != 0) bytes.clear();
    return error;
  }

  int CreateNew(const std::string& path, int& fd) override {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    return fd < 0 ? Errno() : 0;
  }

  int WriteAll(int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return Errno();
      }
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
  }

  int SyncFile(int fd) override { return ::fsync(fd) == 0 ? 0 : Errno(); }

  // Not retried on EINTR: on Linux the descriptor is closed whatever close returns.
  int Close(int fd) override { return ::close(fd) == 0 ? 0 : Errno(); }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : Errno();
  }

  int Link(const std::string& existing, const std::string& name) override {
    return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : Errno();
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : Errno(); }

  int SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Errno();
    const int error = ::fsync(fd) == 0 ? 0 : Errno();
    ::close(fd);
    return error;
  }

  int LockFile(const std::string& path, int& fd) override {
    // Read-only is enough for flock, and opens a lock file left by an earlier run even
    // where the folder has become read-only.
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return Errno();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int error = Errno();
      ::close(fd);
      fd = -1;
      return error;
    }
    return 0;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  // Never destroyed: the library's own shutdown at process exit makes the last save after
  // the static objects made since the library loaded (this one among them) have gone.
  static PosixFileSystem* const fileSystem = new PosixFileSystem;
  return *fileSystem;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace ostrel::detail::persistence
