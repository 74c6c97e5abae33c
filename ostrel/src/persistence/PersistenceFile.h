#pragma once

// The persistence file as one server uses it: the lock that makes it the only writer, what
// the file held at start, and each save. Bad files are set aside, never overwritten.
//
// - Lock: flock(2) on "<file>.lock". Held by another process (another server still running):
//   persistence is off for this one, which reads and writes nothing. Not to be had for
//   another reason (a folder that cannot be written): the file is read anyway, and each
//   save tries the lock again first.
// - A leftover "<file>.tmp" of a save that was cut off is removed unread, under the lock.
// - A file that cannot be read whole, or whose entries the store does not all take, is set
//   aside (SetAside.h) and every entry that could be read is loaded, with one line for each
//   line not loaded as written; an unknown format version loads nothing. Until it is set
//   aside, nothing is saved over it, so a file is loaded whole or kept whole, never loaded in
//   part and then saved over.
// - A file too big to be loaded whole (EntryFormat.h: kMostEntries, kMostFileBytes) is left
//   as it is: persistence is off, and one line says why. A save that would write one is
//   refused, keeping the last save.
// - A folder where the file should be: persistence is off; the folder is left alone.
// Every failure a user can act on goes to `report` as one line, once (a failing save is
// reported again only when its reason changes, or after a save that worked).
//
// Threads: Open and Save are called from one thread at a time (Open first, then the
// saver's); Status from any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "persistence/EntryFormat.h"
#include "persistence/FileSystem.h"
#include "persistence/Result.h"
#include "serverlink/PersistedEntry.h"
#include "serverlink/PersistenceStatus.h"

namespace ostrel::detail::persistence {

/// Takes one line that says what failed and what to do.
using Report = std::function<void(const std::string& line)>;

class PersistenceFile {
 public:
  /// `file` is used as given (the caller makes it absolute).
  PersistenceFile(FileSystem& fs, std::string file, Report report);
  /// Releases the lock.
  ~PersistenceFile();
  PersistenceFile(const PersistenceFile&) = delete;
  PersistenceFile& operator=(const PersistenceFile&) = delete;

  struct Opened {
    /// Every entry that could be read.
    std::vector<PersistedEntry> entries;
    /// The line of each, beside `entries`.
    std::vector<std::size_t> lines;
  };
  /// Takes the lock, removes a leftover temp file, reads the file. Call once, before
  /// Settle and any Save.
  Opened Open();
  /// Once the store has taken what Open read, but for `refused` (lines whose entries it
  /// would not take, and why), `loaded` entries in all: reports every line not loaded as
  /// written and sets a file that was not loaded whole aside. Returns whether the file must
  /// be written again soon, holding what was loaded. Call once.
  bool Settle(std::vector<BadLine> refused, std::size_t loaded,
              std::chrono::system_clock::time_point now);
  /// Writes `entries` as the whole file. Returns whether it did.
  bool Save(std::span<const PersistedEntry> entries, std::chrono::system_clock::time_point now);
  /// A save failed before it reached the file (its snapshot could not be taken).
  void SaveFailed(const std::string& why);
  /// Whether this server keeps the file (see PersistenceStatus::enabled).
  bool Enabled() const;
  PersistenceStatus Status() const;

 private:
  /// What a save needs first: the lock, then a pending set-aside. The failure (once the
  /// persistence is off, the line that said so).
  persistence::Status Prepare(std::chrono::system_clock::time_point now);
  persistence::Status SetAsideBadFile(std::chrono::system_clock::time_point now);
  void RemoveLeftoverTemp();
  void TurnOff(const std::string& why);
  void Fail(const std::string& why);

  FileSystem& m_fs;
  const std::string m_file;
  const Report m_report;
  int m_lockFd = -1;
  bool m_off = false;
  // The lines Open could not load as written, until Settle reports them.
  std::vector<BadLine> m_problems;
  // Why the file at m_file is bad, while it is not set aside yet.
  std::optional<std::string> m_badReason;
  std::size_t m_badEntriesRead = 0;
  // The last failure reported, so that a failing save says so once.
  std::string m_lastReported;

  mutable std::mutex m_statusMutex;
  PersistenceStatus m_status;
};

}  // namespace ostrel::detail::persistence
