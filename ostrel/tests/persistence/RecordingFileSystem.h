#pragma once

// The real file system, with a log of every call and a way to make chosen calls fail: the
// seam through which tests check the order of a save's steps and what each failure leaves.
// Log lines name files by their last name: "create ostrel.ini.tmp", "fsync ostrel.ini.tmp",
// "rename ostrel.ini.tmp ostrel.ini", "fsync folder", and end with " -> <errno name>" when
// the call failed. Thread-safe: the saver's thread and the test may use it at once.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "persistence/FileSystem.h"

namespace ostrel::detail::persistence {

class RecordingFileSystem final : public FileSystem {
 public:
  /// From now on, calls of `op` ("read", "create", "write", "fsync", "close", "rename",
  /// "link", "remove", "fsync folder", "lock") fail with `error` without being made; 0 makes
  /// them work again.
  void Fail(const std::string& op, int error);
  /// The log so far, and a fresh one from now.
  std::vector<std::string> TakeLog();

  int ReadFile(const std::string& path, std::string& bytes, std::size_t mostBytes) override;
  int CreateNew(const std::string& path, int& fd) override;
  int WriteAll(int fd, std::string_view bytes) override;
  int SyncFile(int fd) override;
  int Close(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& existing, const std::string& name) override;
  int Remove(const std::string& path) override;
  int SyncFolder(const std::string& folder) override;
  int LockFile(const std::string& path, int& fd) override;

 private:
  // Makes `call` unless a failure is set for `op`, then logs `line` with the outcome.
  template <typename Call>
  int Record(const std::string& op, std::string line, Call call);
  std::string NameOf(int fd);
  void Opened(int fd, const std::string& path);

  std::mutex m_mutex;
  std::map<std::string, int> m_failures;
  std::map<int, std::string> m_names;  // open descriptors' files
  std::vector<std::string> m_log;
};

}  // namespace ostrel::detail::persistence
