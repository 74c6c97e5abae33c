// The persistence of one instance while its server runs: the file's Persistence joined to
// the store through the seam (serverlink/PersistenceHandle.h, PersistentEntries.h).
#include <memory>
#include <string>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Value.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "persistence/Result.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/PersistentEntries.h"
#include "store/HandleCodec.h"

namespace ostrel::detail {
namespace {

// A file a server saved must always come back whole: it holds no more entries than the
// table's handles reach.
static_assert(persistence::kMostEntries == kIndexLimit);

using persistence::Persistence;

class InstancePersistence final : public PersistenceHandle {
 public:
  InstancePersistence(InstanceHandle instance, const std::string& file)
      : m_instance{instance}, m_persistence{{.file = file}} {
    std::vector<PersistedEntry> loaded = m_persistence.TakeLoadedEntries();
    std::vector<persistence::Refusal> refused;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      if (auto why = Restore(loaded[i]); !why)
        refused.push_back({i, std::move(why).error().message});
    }
    if (!m_persistence.Status().enabled) return;
    SetPersistenceHook(m_instance, this);
    m_hooked = true;
    // Reports what was refused, and keeps the file whole aside when anything was.
    m_persistence.Start([instance] { return CopyPersistentEntries(instance); }, std::move(refused));
  }
  ~InstancePersistence() override { Stop(); }
  InstancePersistence(const InstancePersistence&) = delete;
  InstancePersistence& operator=(const InstancePersistence&) = delete;

  void NotifyChanged() noexcept override { m_persistence.NotifyChanged(); }

  void Stop() override {
    // No notice after this, then the last save from the store as it is now.
    if (m_hooked) SetPersistenceHook(m_instance, nullptr);
    // The destructor calls Stop again after an explicit Stop; with this cleared, the second call
    // leaves the instance's hook alone.
    m_hooked = false;
    m_persistence.Stop();
  }

  PersistenceStatus Status() const override { return m_persistence.Status(); }

 private:
  /// Puts one loaded entry back, or says why the store did not take it.
  persistence::Status Restore(PersistedEntry& entry) {
    const OSTREL_Type saved = entry.value->type();
    switch (RestorePersistentEntry(m_instance, entry.path, entry.value)) {
      case RestoreOutcome::kRestored:
        return {};
      case RestoreOutcome::kOtherType:
        return persistence::Error{
            "the process has already given " + entry.path + " a " +
            std::string{TypeName(GetEntryType(FindEntry(m_instance, entry.path)))} +
            ", which it keeps: the saved " + std::string{TypeName(saved)} + " is not loaded"};
      case RestoreOutcome::kNoRoom:
        return persistence::Error{"the table holds the most entries it can; " + entry.path +
                                  " could not be made"};
      case RestoreOutcome::kBadPath:
        break;
    }
    return persistence::Error{"the table cannot hold the path " + entry.path};
  }

  const InstanceHandle m_instance;
  Persistence m_persistence;
  bool m_hooked = false;
};

}  // namespace

std::unique_ptr<PersistenceHandle> StartPersistence(InstanceHandle instance,
                                                    const std::string& file) {
  return std::make_unique<InstancePersistence>(instance, file);
}

}  // namespace ostrel::detail
