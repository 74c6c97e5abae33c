// Feeds one input to the persistence file's loader as the file a server starts on, in a
// file system held in memory, and checks what a start and a save make of it:
// - every entry read holds to the table's rules: a path in normal form that the protocol
//   takes (255 bytes, no control characters, UTF-8, not the replay table), a string that
//   is UTF-8, no path twice; every reason is one line of UTF-8;
// - the file is loaded whole or kept whole: when any line was not loaded as written, the
//   bytes as they were are kept under a second name before anything is saved, and the file
//   is never saved over before that; a file too big to load is left as it was;
// - what a save writes is read back whole, as the very entries that were loaded.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/EntryFormat.h"
#include "persistence/FileSystem.h"
#include "persistence/PersistenceFile.h"
#include "wire/Paths.h"
#include "wire/Utf8.h"

namespace {

using namespace ostrel::detail;
using namespace ostrel::detail::persistence;

constexpr const char* kFile = "/fuzz/ostrel.ini";

[[noreturn]] void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "persistence fuzzer: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Files by name, each with its bytes; descriptors stand for the files being written.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  /// Every rename over the persistence file, in order.
  int savesOverTheFile = 0;

  int ReadFile(const std::string& path, std::string& bytes, std::size_t mostBytes) override {
    const auto it = files.find(path);
    if (it == files.end()) return ENOENT;
    if (it->second.size() > mostBytes) return EFBIG;
    bytes = it->second;
    return 0;
  }
  int CreateNew(const std::string& path, int& fd) override {
    if (files.contains(path)) return EEXIST;
    files[path];
    fd = m_next++;
    m_open[fd] = path;
    return 0;
  }
  int WriteAll(int fd, std::string_view bytes) override {
    files[m_open.at(fd)].append(bytes);
    return 0;
  }
  int SyncFile(int) override { return 0; }
  int Close(int fd) override {
    m_open.erase(fd);
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const auto it = files.find(from);
    if (it == files.end()) return ENOENT;
    if (to == kFile) ++savesOverTheFile;
    files[to] = std::move(it->second);
    files.erase(from);
    return 0;
  }
  int Link(const std::string& existing, const std::string& name) override {
    if (files.contains(name)) return EEXIST;
    const auto it = files.find(existing);
    if (it == files.end()) return ENOENT;
    files[name] = it->second;
    return 0;
  }
  int Remove(const std::string& path) override { return files.erase(path) != 0 ? 0 : ENOENT; }
  int SyncFolder(const std::string&) override { return 0; }
  int LockFile(const std::string&, int& fd) override {
    fd = m_next++;
    return 0;
  }

 private:
  int m_next = 3;
  std::map<int, std::string> m_open;
};

void CheckLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) Fail("a reason is more than one line", line);
  if (!wire::IsValidUtf8(line)) Fail("a reason is not UTF-8", line);
}

void CheckEntries(const ParsedEntries& parsed) {
  if (parsed.entryLines.size() != parsed.entries.size()) Fail("lines", "not one per entry");
  std::set<std::string> paths;
  for (const PersistedEntry& entry : parsed.entries) {
    if (wire::NormalizePath(entry.path) != entry.path)
      Fail("a path not in normal form", entry.path);
    if (auto why = wire::CheckPath(entry.path, false)) Fail(*why, entry.path);
    if (wire::InReplayTable(entry.path)) Fail("a path in the replay table", entry.path);
    if (!paths.insert(entry.path).second) Fail("a path read twice", entry.path);
    if (!entry.value) Fail("an entry without a value", entry.path);
    if (entry.value->IsString() && !wire::IsValidUtf8(entry.value->GetString())) {
      Fail("a string that is not UTF-8", entry.path);
    }
  }
  if (!std::is_sorted(parsed.entryLines.begin(), parsed.entryLines.end())) {
    Fail("lines", "not in the file's order");
  }
  for (const BadLine& bad : parsed.badLines) CheckLine(bad.reason);
  if (parsed.tooManyEntries && !parsed.entries.empty()) Fail("too many", "yet entries read");
}

bool SameEntries(const std::vector<PersistedEntry>& a, const std::vector<PersistedEntry>& b) {
  std::map<std::string, const ostrel::Value*> byPath;
  for (const PersistedEntry& e : b) byPath[e.path] = e.value.get();
  if (a.size() != b.size() || byPath.size() != b.size()) return false;
  for (const PersistedEntry& e : a) {
    const auto it = byPath.find(e.path);
    if (it == byPath.end() || !(*it->second == *e.value)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ParsedEntries parsed = ParseEntries(bytes);
  CheckEntries(parsed);

  // A start on the input, then a save of what it loaded.
  MemoryFileSystem fs;
  fs.files[kFile] = bytes;
  std::vector<std::string> reports;
  PersistenceFile file{fs, kFile, [&](const std::string& line) { reports.push_back(line); }};
  PersistenceFile::Opened opened = file.Open();
  const bool off = !file.Enabled();
  if (!off && !SameEntries(opened.entries, parsed.entries)) Fail("open", "read other entries");
  const auto now = std::chrono::system_clock::time_point{std::chrono::seconds{1718115753}};
  const bool rewrite = file.Settle({}, opened.entries.size(), now);
  const bool whole = parsed.badLines.empty() && !parsed.tooManyEntries;
  if (!off && rewrite == whole) Fail("settle", whole ? "a whole file rewritten" : "a bad one kept");
  const bool saved = file.Save(opened.entries, now);
  for (const std::string& line : reports) CheckLine(line);

  if (off) {
    // Too big to load whole: left as it was, never saved over.
    if (!parsed.tooManyEntries) Fail("off", "for a file that is not too big");
    if (saved || fs.savesOverTheFile != 0 || fs.files.at(kFile) != bytes) Fail("off", "saved");
    return 0;
  }
  if (!saved) Fail("save", "failed in memory");
  // A file not loaded whole is kept whole under a second name.
  bool keptAside = false;
  for (const auto& [name, content] : fs.files) {
    if (name.starts_with(std::string{kFile} + ".bad-")) keptAside = keptAside || content == bytes;
  }
  if (keptAside == whole) Fail("set aside", whole ? "a whole file" : "nothing kept of a bad file");
  // What the save wrote reads back whole, as what was loaded.
  const ParsedEntries back = ParseEntries(fs.files.at(kFile));
  if (!back.badLines.empty()) Fail("a save reads back with a bad line", back.badLines[0].reason);
  if (!SameEntries(back.entries, opened.entries)) Fail("a save", "reads back as other entries");
  return 0;
}
