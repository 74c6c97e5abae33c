/*
 * Guards one persistence file from start to last save. Open takes the lock, reads and parses the
 * file and keeps its problems; Settle adds the store's refusals, reports them all and sets a
 * damaged file aside; Save runs Prepare first, then replaces the file. Three things decide whether
 * a save may go on: m_off ends saving for good, a negative m_lockFd means the lock must still be
 * taken, and a set m_badReason means the old file must be moved away first. The mutex covers only
 * m_status, which other threads read.
 */
#include "persistence/PersistenceFile.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "persistence/AtomicSave.h"
#include "persistence/EntryFormat.h"
#include "persistence/FileNames.h"
#include "persistence/SetAside.h"

namespace ostrel::detail::persistence {
namespace {

constexpr std::string_view kRetried = "; saving is retried at the next change";
// Lines that name a bad line each, at most; the rest are counted in one more.
constexpr std::size_t kMostReportedLines = 20;

// Open and Prepare share this text, so a lock that keeps failing gives the same line each time and
// Fail reports it once.
std::string LockFailure(const std::string& file, const std::string& lock, int error) {
  return "cannot save " + file + ": could not take the lock " + lock + ": " + ErrorText(error);
}

// The line for a file too big to be loaded whole, which is left as it is.
std::string TooBig(const std::string& file, const std::string& what) {
  return file + " holds " + what + ", the most a persistence file may hold: it is left as it " +
         "is and this server runs with persistence off; remove entries from it, or move it " +
         "away, and start again";
}

std::string EntriesText(std::size_t count) {
  if (count == 0) return "nothing is loaded";
  return "the " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
         " that could be read " + (count == 1 ? "is" : "are") + " loaded";
}

}  // namespace

PersistenceFile::PersistenceFile(FileSystem& fs, std::string file, Report report)
    : m_fs{fs}, m_file{std::move(file)}, m_report{std::move(report)} {
  m_status.file = m_file;
}

PersistenceFile::~PersistenceFile() {
  // Closing the descriptor is what releases the lock.
  if (m_lockFd >= 0) m_fs.Close(m_lockFd);
}

PersistenceFile::Opened PersistenceFile::Open() {
  const std::string lock = LockFileName(m_file);
  const int locked = m_fs.LockFile(lock, m_lockFd);
  if (locked == EWOULDBLOCK) {
    TurnOff("another server is using " + m_file + " (it holds " + lock +
            "): this one runs with persistence off");
    return {};
  }
  if (locked != 0) {
    m_lockFd = -1;
    // Read anyway; each save tries the lock again first.
    Fail(LockFailure(m_file, lock, locked));
  } else {
    // Only done with the lock held: without it, the temp file could belong to another server in
    // the middle of a save.
    RemoveLeftoverTemp();
  }

  std::string bytes;
  const int read = m_fs.ReadFile(m_file, bytes, kMostFileBytes);
  // No file yet is a normal first start: nothing is loaded, nothing is wrong, and the first save
  // creates it.
  if (read == ENOENT) return {};
  if (read == EISDIR) {
    TurnOff(m_file + " is a folder, not a file: persistence is off; move the folder away and " +
            "start again");
    return {};
  }
  if (read == ENODEV) {
    TurnOff(m_file + " is not a regular file (a FIFO, a device or a socket): persistence is " +
            "off; remove it and start again");
    return {};
  }
  // Too big to be loaded whole: it is left as it is, and nothing is ever saved over it.
  if (read == EFBIG) {
    TurnOff(TooBig(m_file, "more than " + std::to_string(kMostFileBytes) + " bytes"));
    return {};
  }
  Opened opened;
  if (read != 0) {
    // Persistence stays on with no entries loaded. The reason set here keeps a save from replacing
    // the unread file before it is set aside.
    m_badReason = "it cannot be read: " + ErrorText(read);
  } else {
    ParsedEntries parsed = ParseEntries(bytes);
    if (parsed.tooManyEntries) {
      TurnOff(TooBig(m_file, "more than " + std::to_string(kMostEntries) + " entries"));
      return {};
    }
    opened.entries = std::move(parsed.entries);
    opened.lines = std::move(parsed.entryLines);
    // Held back until Settle, which reports them together with the entries the store refuses.
    m_problems = std::move(parsed.badLines);
  }
  const std::lock_guard lockStatus{m_statusMutex};
  m_status.entries = opened.entries.size();
  return opened;
}

bool PersistenceFile::Settle(std::vector<BadLine> refused, std::size_t loaded,
                             std::chrono::system_clock::time_point now) {
  if (m_off) return false;
  std::vector<BadLine> problems = std::move(m_problems);
  problems.insert(problems.end(), std::make_move_iterator(refused.begin()),
                  std::make_move_iterator(refused.end()));
  // Stable, so when a line was both repaired and then refused by the store, the repair is reported
  // first.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const BadLine& a, const BadLine& b) { return a.number < b.number; });
  {
    const std::lock_guard lockStatus{m_statusMutex};
    m_status.entries = loaded;
  }
  // An unreadable file has a reason but no problem lines, and goes straight on to being set aside.
  if (!m_badReason && problems.empty()) return false;
  // A single problem goes into the reason itself, so it takes one report line instead of two.
  if (problems.size() == 1) {
    m_badReason =
        "line " + std::to_string(problems.front().number) + ": " + problems.front().reason;
  } else if (!problems.empty()) {
    // One line for each, so that the report says what became of every line.
    const std::size_t shown = std::min(problems.size(), kMostReportedLines);
    for (std::size_t i = 0; i < shown; ++i) {
      const BadLine& problem = problems[i];
      m_report(m_file + " line " + std::to_string(problem.number) + ": " + problem.reason +
               (problem.skipped ? "; the line is skipped" : ""));
    }
    if (shown < problems.size()) {
      m_report(std::to_string(problems.size() - shown) + " more lines of " + m_file +
               " are not loaded as written");
    }
    m_badReason = std::to_string(problems.size()) + " of its lines are not loaded as written";
  }
  // Kept in a member because a later retry from Prepare words the same message.
  m_badEntriesRead = loaded;
  // A failure leaves m_badReason set, so the next save tries again before it writes.
  if (auto setAside = SetAsideBadFile(now); !setAside) Fail(setAside.error().message);
  // True even when setting aside failed: the caller then asks for a save, and that save makes the
  // retry.
  return true;
}

bool PersistenceFile::Save(std::span<const PersistedEntry> entries,
                           std::chrono::system_clock::time_point now) {
  if (m_off) return false;
  if (auto prepared = Prepare(now); !prepared) {
    // When Prepare turned persistence off, TurnOff has already reported it, and Fail would wrongly
    // promise a retry.
    if (!m_off) Fail(prepared.error().message);
    return false;
  }
  const std::string text = FormatEntries(entries);
  // Never a file that a start would refuse to read back.
  if (entries.size() > kMostEntries || text.size() > kMostFileBytes) {
    Fail("could not save " + m_file + ": the persistent entries take " +
         std::to_string(text.size()) + " bytes in " + std::to_string(entries.size()) +
         " entries, more than a persistence file may hold (" + std::to_string(kMostFileBytes) +
         " bytes, " + std::to_string(kMostEntries) +
         " entries); it keeps its last save: clear the persistent mark of some entries");
    return false;
  }
  if (auto saved = SaveAtomically(m_fs, m_file, text); !saved) {
    Fail("could not save " + m_file + ": " + saved.error().message);
    return false;
  }
  // Uses the same test as FormatEntries, so the status counts the entries actually written.
  std::size_t saved = 0;
  for (const PersistedEntry& entry : entries) {
    if (entry.value && entry.value->type() != OSTREL_UNASSIGNED) ++saved;
  }
  // Forgets the last failure, so the same one is reported again if it returns after a good save.
  m_lastReported.clear();
  const std::lock_guard lock{m_statusMutex};
  m_status.entries = saved;
  m_status.lastSave = now;
  ++m_status.saves;
  m_status.lastError.clear();
  return true;
}

void PersistenceFile::SaveFailed(const std::string& why) {
  Fail("could not save " + m_file + ": " + why);
}

bool PersistenceFile::Enabled() const {
  const std::lock_guard lock{m_statusMutex};
  return m_status.enabled;
}

PersistenceStatus PersistenceFile::Status() const {
  const std::lock_guard lock{m_statusMutex};
  return m_status;
}

persistence::Status PersistenceFile::Prepare(std::chrono::system_clock::time_point now) {
  if (m_lockFd < 0) {
    const std::string lock = LockFileName(m_file);
    const int locked = m_fs.LockFile(lock, m_lockFd);
    if (locked == EWOULDBLOCK) {
      const std::string line = "another server has taken " + m_file + " (it holds " + lock +
                               "): this one runs with persistence off";
      TurnOff(line);
      return Error{line};
    }
    if (locked != 0) {
      // Keeps the descriptor negative, so the next save tries for the lock again.
      m_lockFd = -1;
      return Error{LockFailure(m_file, lock, locked)};
    }
    RemoveLeftoverTemp();
  }
  // A failure here stops the save, so the damaged file is never overwritten while it is the only
  // copy.
  if (m_badReason) return SetAsideBadFile(now);
  return {};
}

persistence::Status PersistenceFile::SetAsideBadFile(std::chrono::system_clock::time_point now) {
  // m_badReason must be set, as it is read below; both callers see to that.
  const Result<std::string> aside = SetAside(m_fs, m_file, now);
  const std::string what = m_file + " could not be read whole (" + *m_badReason + ")";
  if (!aside) {
    return Error{what + "; " + EntriesText(m_badEntriesRead) +
                 ", but it could not be set aside, so nothing is saved over it (" +
                 aside.error().message + ")"};
  }
  // Cleared only after success, and after `what` has taken its text.
  m_badReason.reset();
  m_report(what + "; it is kept as " + *aside + " and " + EntriesText(m_badEntriesRead));
  return {};
}

void PersistenceFile::RemoveLeftoverTemp() {
  const std::string temp = TempFileName(m_file);
  const int removed = m_fs.Remove(temp);
  if (removed != 0 && removed != ENOENT) {
    m_report("could not remove the leftover " + temp + ": " + ErrorText(removed) +
             "; the next save tries again");
  }
}

void PersistenceFile::TurnOff(const std::string& why) {
  m_off = true;
  {
    const std::lock_guard lock{m_statusMutex};
    m_status.enabled = false;
    m_status.lastError = why;
  }
  // Called after the mutex is released, so a report function that asks for Status() does not wait
  // on its own thread.
  m_report(why);
}

void PersistenceFile::Fail(const std::string& why) {
  const std::string line = why + std::string{kRetried};
  {
    const std::lock_guard lock{m_statusMutex};
    m_status.lastError = line;
  }
  // The status is updated every time but the report only when the line changes: five saves failing
  // alike on a full disk give one report.
  if (line == m_lastReported) return;
  m_lastReported = line;
  m_report(line);
}

}  // namespace ostrel::detail::persistence
