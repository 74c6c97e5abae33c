// The crash test's saver: saves one state after another under a storm of changes, through a
// file system that kills this process with SIGKILL at one chosen step of its first save,
// after printing "killed at: STEP" on standard output (a save that ends without reaching
// the step exits with 3). Its generations go on from the one the file holds. The steps, in a save's
// order:
//   "before create", "after create", "half written" (half the bytes in the temp file),
//   "after write", "after fsync", "after close", "after rename", "after folder fsync".
//   ostrel_persistence_crash_saver FILE ENTRIES STEP
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "CrashState.h"
#include "persistence/Persistence.h"

namespace {

using namespace ostrel::detail::persistence;

const std::set<std::string> kSteps{"before create", "after create",      "half written",
                                   "after write",   "after fsync",       "after close",
                                   "after rename",  "after folder fsync"};

// The real file system, but for the kill. A save is what starts at the creation of a temp
// file; only the first is killed (the process ends with it).
class KillingFileSystem final : public FileSystem {
 public:
  explicit KillingFileSystem(std::string step) : m_step{std::move(step)} {}

  int ReadFile(const std::string& path, std::string& bytes, std::size_t mostBytes) override {
    return m_real.ReadFile(path, bytes, mostBytes);
  }
  int CreateNew(const std::string& path, int& fd) override {
    m_saving = path.ends_with(".tmp");
    At("before create");
    const int error = m_real.CreateNew(path, fd);
    if (m_saving) m_temp = fd;
    At("after create");
    return error;
  }
  int WriteAll(int fd, std::string_view bytes) override {
    if (m_saving && fd == m_temp && m_step == "half written") {
      m_real.WriteAll(fd, bytes.substr(0, bytes.size() / 2));
      At("half written");
    }
    const int error = m_real.WriteAll(fd, bytes);
    if (fd == m_temp) At("after write");
    return error;
  }
  int SyncFile(int fd) override {
    const int error = m_real.SyncFile(fd);
    if (fd == m_temp) At("after fsync");
    return error;
  }
  int Close(int fd) override {
    const int error = m_real.Close(fd);
    if (fd == m_temp) At("after close");
    return error;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const int error = m_real.Rename(from, to);
    At("after rename");
    return error;
  }
  int Link(const std::string& existing, const std::string& name) override {
    return m_real.Link(existing, name);
  }
  int Remove(const std::string& path) override { return m_real.Remove(path); }
  int SyncFolder(const std::string& folder) override {
    const int error = m_real.SyncFolder(folder);
    At("after folder fsync");
    if (m_saving) {
      // The last step of a save, and still alive: the chosen step never came.
      std::fprintf(stderr, "a save ended without reaching \"%s\"\n", m_step.c_str());
      std::_Exit(3);
    }
    return error;
  }
  int LockFile(const std::string& path, int& fd) override { return m_real.LockFile(path, fd); }

 private:
  // Dies here when this is the chosen step of a save.
  void At(const char* step) {
    if (!m_saving || m_step != step) return;
    std::printf("killed at: %s\n", step);
    std::fflush(stdout);
    ::raise(SIGKILL);
  }

  FileSystem& m_real = RealFileSystem();
  const std::string m_step;
  bool m_saving = false;
  int m_temp = -1;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 4 || !kSteps.contains(argv[3])) {
    std::fputs("usage: ostrel_persistence_crash_saver FILE ENTRIES STEP\n", stderr);
    return 2;
  }
  const int count = std::stoi(argv[2]);
  KillingFileSystem fileSystem{argv[3]};
  // Each save follows the one before at once.
  Persistence persistence{{.file = argv[1], .timing = {0s, 0s, 1ms}, .fileSystem = &fileSystem}};
  if (!persistence.Status().enabled) return 1;
  std::atomic<std::uint64_t> generation{
      CrashGeneration(persistence.TakeLoadedEntries()).value_or(0)};
  persistence.Start([&] { return CrashState(generation.load(), count); });

  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    generation.fetch_add(1);
    persistence.NotifyChanged();
  }
  std::fputs("the saver was never killed\n", stderr);
  return 3;
}
