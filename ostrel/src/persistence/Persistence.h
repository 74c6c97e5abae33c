#pragma once

// The persistent entries' file for one server: what it held at start, and saves on a thread
// of its own whenever a persistent entry changes. The one object the store and the server
// hold; everything else in this folder is its parts.
//
// Use, as a server's start and stop do:
//   Persistence persistence{{.file = "ostrel.ini"}};     // lock, leftover, read
//   for (auto& entry : persistence.TakeLoadedEntries()) { ...set it in the store... }
//   persistence.Start([&] { return ...copy of every persistent entry, under the locks...; },
//                     refused);                          // reports, sets a bad file aside
//   ...                                                  // clients come and go
//   persistence.NotifyChanged();                         // from a setter, after a change
//   ...
//   persistence.Stop();                                  // last save, thread ends
//
// Threads: construct, TakeLoadedEntries, Start and Stop on one thread; NotifyChanged and
// Status from any thread while the object lives (setters must be done with it before it is
// destroyed). The snapshot runs on the saver's thread, never on a setter's.

#include <functional>
#include <string>
#include <vector>

#include "persistence/FileSystem.h"
#include "persistence/PersistenceFile.h"
#include "persistence/SaverThread.h"
#include "serverlink/PersistedEntry.h"
#include "serverlink/PersistenceStatus.h"

namespace ostrel::detail::persistence {

struct PersistenceOptions {
  /// The persistence file; a relative name resolves against the working directory now.
  std::string file{};
  /// When changes are saved (SaverThread.h).
  SaveTiming timing{};
  /// The file system; null: the real one.
  FileSystem* fileSystem = nullptr;
  /// Where the one-line reports go; null: standard error, as "ostrel: persistence: ...".
  Report report{};
};

/// A copy of every persistent entry, taken under the store's locks.
using Snapshot = std::function<std::vector<PersistedEntry>()>;

/// A loaded entry the store would not take: its index in TakeLoadedEntries, and why.
struct Refusal {
  std::size_t entry;
  std::string reason;
};

class Persistence {
 public:
  /// Opens the file (PersistenceFile::Open): reads what it holds, or finds that another
  /// server keeps it and stays off.
  explicit Persistence(PersistenceOptions options);
  /// Stops as Stop does.
  ~Persistence();
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  /// The entries the file held at start (empty after the first call).
  std::vector<PersistedEntry> TakeLoadedEntries();
  /// Says which loaded entries the store did not take (`refused`), reports every line of the
  /// file not loaded as written and sets a file not loaded whole aside, then starts the
  /// saver's thread, which calls `snapshot` for each save. Nothing when off.
  void Start(Snapshot snapshot, std::vector<Refusal> refused = {});
  /// A persistent entry's value or flag changed. Never blocks or allocates.
  void NotifyChanged() noexcept { m_saver.NotifyChanged(); }
  /// Saves what is unsaved and ends the saver's thread.
  void Stop() { m_saver.Stop(); }
  /// Where the file is, what it holds, the last save and the last error. Any thread.
  PersistenceStatus Status() const { return m_file.Status(); }

 private:
  bool SaveNow();

  PersistenceFile m_file;
  std::vector<PersistedEntry> m_loaded;
  /// The line of each loaded entry, and how many there were.
  std::vector<std::size_t> m_loadedLines;
  Snapshot m_snapshot;
  // Last: its thread uses the members above, so it ends first.
  SaverThread m_saver;
};

/// Writes "ostrel: persistence: <line>" on standard error.
void ReportOnStandardError(const std::string& line);

}  // namespace ostrel::detail::persistence
