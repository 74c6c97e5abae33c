/*
 * Passes each file operation on to the real file system through Record, which may answer with a
 * preset error instead and logs the outcome either way. Creating or locking a file remembers its
 * name under the descriptor, so that later writes, syncs and closes can be logged by name. A
 * single mutex guards the failures, the names and the log, and it is not held while a real call
 * runs.
 */
#include "RecordingFileSystem.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace ostrel::detail::persistence {
namespace {

std::string LastName(const std::string& path) {
  return std::filesystem::path{path}.filename().string();
}

}  // namespace

// Replaces an earlier setting for the same operation. A 0 is stored, not erased, and Record takes
// it as no failure.
void RecordingFileSystem::Fail(const std::string& op, int error) {
  const std::lock_guard lock{m_mutex};
  m_failures[op] = error;
}

// Copying out and clearing happen under one lock, so a line logged by another thread lands in this
// log or the next and is not lost.
std::vector<std::string> RecordingFileSystem::TakeLog() {
  const std::lock_guard lock{m_mutex};
  return std::exchange(m_log, {});
}

template <typename Call>
int RecordingFileSystem::Record(const std::string& op, std::string line, Call call) {
  int error = 0;
  {
    // The lock ends with this block because `call` may itself lock m_mutex through Opened, and
    // locking a std::mutex twice on one thread is undefined. Log lines therefore stand in the
    // order the calls finished.
    const std::lock_guard lock{m_mutex};
    const auto it = m_failures.find(op);
    if (it != m_failures.end()) error = it->second;
  }
  if (error == 0) error = call();
  // Appends the symbol, not the message: a folder sync failing with EIO logs "fsync folder ->
  // EIO".
  if (error != 0) line += std::string{" -> "} + ::strerrorname_np(error);
  const std::lock_guard lock{m_mutex};
  m_log.push_back(std::move(line));
  return error;
}

// Gives "?" for a descriptor that was not opened through this object or is already closed.
std::string RecordingFileSystem::NameOf(int fd) {
  const std::lock_guard lock{m_mutex};
  const auto it = m_names.find(fd);
  return it == m_names.end() ? "?" : it->second;
}

void RecordingFileSystem::Opened(int fd, const std::string& path) {
  const std::lock_guard lock{m_mutex};
  // Assigns, so a descriptor number the system hands out again gets its new file's name.
  m_names[fd] = LastName(path);
}

int RecordingFileSystem::ReadFile(const std::string& path, std::string& bytes,
                                  std::size_t mostBytes) {
  return Record("read", "read " + LastName(path),
                [&] { return RealFileSystem().ReadFile(path, bytes, mostBytes); });
}

int RecordingFileSystem::CreateNew(const std::string& path, int& fd) {
  return Record("create", "create " + LastName(path), [&] {
    const int error = RealFileSystem().CreateNew(path, fd);
    if (error == 0) Opened(fd, path);
    return error;
  });
}

int RecordingFileSystem::WriteAll(int fd, std::string_view bytes) {
  return Record("write", "write " + NameOf(fd),
                [&] { return RealFileSystem().WriteAll(fd, bytes); });
}

int RecordingFileSystem::SyncFile(int fd) {
  return Record("fsync", "fsync " + NameOf(fd), [&] { return RealFileSystem().SyncFile(fd); });
}

int RecordingFileSystem::Close(int fd) {
  // The name is read and forgotten before the real close. Once closed, the number may go at once
  // to a file another thread opens, and erasing it afterwards would drop that file's name.
  const std::string name = NameOf(fd);
  {
    const std::lock_guard lock{m_mutex};
    m_names.erase(fd);
  }
  bool closed = false;
  const int error = Record("close", "close " + name, [&] {
    closed = true;
    return RealFileSystem().Close(fd);
  });
  // A made-up failure leaves the descriptor gone too, as a real one does.
  if (!closed) RealFileSystem().Close(fd);
  return error;
}

int RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  return Record("rename", "rename " + LastName(from) + " " + LastName(to),
                [&] { return RealFileSystem().Rename(from, to); });
}

int RecordingFileSystem::Link(const std::string& existing, const std::string& name) {
  return Record("link", "link " + LastName(existing) + " " + LastName(name),
                [&] { return RealFileSystem().Link(existing, name); });
}

int RecordingFileSystem::Remove(const std::string& path) {
  return Record("remove", "remove " + LastName(path),
                [&] { return RealFileSystem().Remove(path); });
}

int RecordingFileSystem::SyncFolder(const std::string& folder) {
  return Record("fsync folder", "fsync folder",
                [&] { return RealFileSystem().SyncFolder(folder); });
}

int RecordingFileSystem::LockFile(const std::string& path, int& fd) {
  return Record("lock", "lock " + LastName(path), [&] {
    const int error = RealFileSystem().LockFile(path, fd);
    // Remembered so that closing the lock's descriptor is logged with the lock file's name.
    if (error == 0) Opened(fd, path);
    return error;
  });
}

}  // namespace ostrel::detail::persistence
