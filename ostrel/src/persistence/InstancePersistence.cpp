// The persistence of one instance while its server runs: the file's Persistence joined to
// the store through the seam (serverlink/PersistenceHandle.h, PersistentEntries.h).
#include <memory>
#include <string>

#include "ostrel/Value.h"
#include "persistence/Persistence.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/PersistentEntries.h"

namespace ostrel::detail {
namespace {

using persistence::Persistence;
using persistence::ReportOnStandardError;

class InstancePersistence final : public PersistenceHandle {
 public:
  InstancePersistence(InstanceHandle instance, const std::string& file)
      : m_instance{instance}, m_persistence{{.file = file}} {
    for (PersistedEntry& entry : m_persistence.TakeLoadedEntries()) Restore(entry);
    if (!m_persistence.Status().enabled) return;
    SetPersistenceHook(m_instance, this);
    m_hooked = true;
    m_persistence.Start([instance] { return CopyPersistentEntries(instance); });
  }
  ~InstancePersistence() override { Stop(); }
  InstancePersistence(const InstancePersistence&) = delete;
  InstancePersistence& operator=(const InstancePersistence&) = delete;

  void NotifyChanged() noexcept override { m_persistence.NotifyChanged(); }

  void Stop() override {
    // No notice after this, then the last save from the store as it is now.
    if (m_hooked) SetPersistenceHook(m_instance, nullptr);
    m_hooked = false;
    m_persistence.Stop();
  }

  PersistenceStatus Status() const override { return m_persistence.Status(); }

 private:
  void Restore(PersistedEntry& entry) {
    const OSTREL_Type saved = entry.value->type();
    const RestoreOutcome outcome =
        RestorePersistentEntry(m_instance, entry.path, std::move(entry.value));
    if (outcome == RestoreOutcome::kRestored) return;
    if (outcome == RestoreOutcome::kOtherType) {
      ReportOnStandardError(entry.path + ": the saved " + std::string{TypeName(saved)} +
                            " is not loaded, as this process has already given the entry " +
                            "another type; it stays persistent with the process's value");
      return;
    }
    ReportOnStandardError(entry.path + ": the saved " + std::string{TypeName(saved)} +
                          " is not loaded: the table cannot hold it");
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
