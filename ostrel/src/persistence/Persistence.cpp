/*
 * Joins the file, the loaded entries and the saver's thread. The constructor opens the file and
 * keeps its entries with their line numbers; Start turns the store's refusals into bad lines,
 * settles the file and starts the thread, which calls SaveNow for each save.
 */
#include "persistence/Persistence.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace ostrel::detail::persistence {
namespace {

std::string Absolute(const std::string& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  // When the path cannot be resolved, the name is used as given.
  return error ? file : absolute.string();
}

}  // namespace

void ReportOnStandardError(const std::string& line) {
  const std::string text = "ostrel: persistence: " + line + "\n";
  std::fputs(text.c_str(), stderr);
}

Persistence::Persistence(PersistenceOptions options)
    : m_file{options.fileSystem ? *options.fileSystem : RealFileSystem(), Absolute(options.file),
             options.report ? std::move(options.report) : Report{ReportOnStandardError}},
      m_saver{options.timing} {
  PersistenceFile::Opened opened = m_file.Open();
  m_loaded = std::move(opened.entries);
  m_loadedLines = std::move(opened.lines);
}

Persistence::~Persistence() { Stop(); }

std::vector<PersistedEntry> Persistence::TakeLoadedEntries() { return std::move(m_loaded); }

void Persistence::Start(Snapshot snapshot, std::vector<Refusal> refused) {
  if (!m_file.Enabled()) return;
  std::vector<BadLine> lines;
  for (Refusal& refusal : refused) {
    // The index counts entries, not lines; m_loadedLines maps it to the line that the report
    // names.
    if (refusal.entry < m_loadedLines.size()) {
      lines.push_back({m_loadedLines[refusal.entry], std::move(refusal.reason)});
    }
  }
  // With 10 entries read and 2 refused, 8 count as loaded.
  const std::size_t loaded = m_loadedLines.size() - lines.size();
  // A file not loaded whole was set aside: what was loaded is written into a new one soon.
  if (m_file.Settle(std::move(lines), loaded, std::chrono::system_clock::now())) {
    m_saver.NotifyChanged();
  }
  // Set before the thread starts, because SaveNow calls it there.
  m_snapshot = std::move(snapshot);
  m_saver.Start([this] { return SaveNow(); });
}

bool Persistence::SaveNow() {
  // An exception that left the thread's function would end the process, so it is recorded as a
  // failed save.
  try {
    return m_file.Save(m_snapshot(), std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    m_file.SaveFailed(std::string{"taking a copy of the entries: "} + e.what());
  } catch (...) {
    m_file.SaveFailed("taking a copy of the entries failed");
  }
  return false;
}

}  // namespace ostrel::detail::persistence
