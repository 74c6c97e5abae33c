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

void RecordingFileSystem::Fail(const std::string& op, int error) {
  const std::lock_guard lock{m_mutex};
  m_failures[op] = error;
}

std::vector<std::string> RecordingFileSystem::TakeLog() {
  const std::lock_guard lock{m_mutex};
  return std::exchange(m_log, {});
}

int RecordingFileSystem::Enter(const std::string& op, const std::string& line) {
  const std::lock_guard lock{m_mutex};
  m_log.push_back(line);
  const auto it = m_failures.find(op);
  return it == m_failures.end() ? 0 : it->second;
}

int RecordingFileSystem::Done(int error) {
  if (error != 0) {
    const std::lock_guard lock{m_mutex};
    m_log.back() += std::string{" -> "} + ::strerrorname_np(error);
  }
  return error;
}

std::string RecordingFileSystem::NameOf(int fd) {
  const std::lock_guard lock{m_mutex};
  const auto it = m_names.find(fd);
  return it == m_names.end() ? "?" : it->second;
}

int RecordingFileSystem::ReadFile(const std::string& path, std::string& bytes) {
  if (const int e = Enter("read", "read " + LastName(path))) return Done(e);
  return Done(RealFileSystem().ReadFile(path, bytes));
}

int RecordingFileSystem::CreateNew(const std::string& path, int& fd) {
  if (const int e = Enter("create", "create " + LastName(path))) return Done(e);
  const int error = RealFileSystem().CreateNew(path, fd);
  if (error == 0) {
    const std::lock_guard lock{m_mutex};
    m_names[fd] = LastName(path);
  }
  return Done(error);
}

int RecordingFileSystem::WriteAll(int fd, std::string_view bytes) {
  if (const int e = Enter("write", "write " + NameOf(fd))) return Done(e);
  return Done(RealFileSystem().WriteAll(fd, bytes));
}

int RecordingFileSystem::SyncFile(int fd) {
  if (const int e = Enter("fsync", "fsync " + NameOf(fd))) return Done(e);
  return Done(RealFileSystem().SyncFile(fd));
}

int RecordingFileSystem::Close(int fd) {
  const std::string name = NameOf(fd);
  {
    const std::lock_guard lock{m_mutex};
    m_names.erase(fd);
  }
  if (const int e = Enter("close", "close " + name)) {
    // The descriptor is gone after a failed close too.
    RealFileSystem().Close(fd);
    return Done(e);
  }
  return Done(RealFileSystem().Close(fd));
}

int RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  if (const int e = Enter("rename", "rename " + LastName(from) + " " + LastName(to))) {
    return Done(e);
  }
  return Done(RealFileSystem().Rename(from, to));
}

int RecordingFileSystem::Link(const std::string& existing, const std::string& name) {
  if (const int e = Enter("link", "link " + LastName(existing) + " " + LastName(name))) {
    return Done(e);
  }
  return Done(RealFileSystem().Link(existing, name));
}

int RecordingFileSystem::Remove(const std::string& path) {
  if (const int e = Enter("remove", "remove " + LastName(path))) return Done(e);
  return Done(RealFileSystem().Remove(path));
}

int RecordingFileSystem::SyncFolder(const std::string& folder) {
  if (const int e = Enter("fsync folder", "fsync folder")) return Done(e);
  return Done(RealFileSystem().SyncFolder(folder));
}

int RecordingFileSystem::LockFile(const std::string& path, int& fd) {
  if (const int e = Enter("lock", "lock " + LastName(path))) return Done(e);
  const int error = RealFileSystem().LockFile(path, fd);
  if (error == 0) {
    const std::lock_guard lock{m_mutex};
    m_names[fd] = LastName(path);
  }
  return Done(error);
}

}  // namespace ostrel::detail::persistence
