#include "Tunable.h"

#include <ostrel/HandleFunctions.h>
#include <ostrel/Instance.h>

namespace robot {
namespace {

constexpr const char* kTable = "robot/";

}  // namespace

Tunable::Tunable(const std::string& path, double initial, Keep keep)
    : m_entry{ostrel::Instance::GetDefault().GetEntry(kTable + path)},
      m_value{std::make_shared<std::atomic<double>>(initial)} {
  // A listener for clients' writes is also what makes the entry writable for them: added
  // before the value is published, so that no client ever finds the entry read only.
  m_listener = m_entry.AddListener(
      [value = m_value](const ostrel::EntryNotification& change) {
        if (change.value && change.value->IsDouble()) value->store(change.value->GetDouble());
      },
      ostrel::kNotifyRemote);
  const auto kept = m_entry.GetValue();
  if (kept && kept->IsDouble()) {
    m_value->store(kept->GetDouble());
  } else {
    m_entry.SetDouble(initial);
  }
  if (keep == Keep::kAcrossRestarts) m_entry.SetPersistent();
}

Tunable::~Tunable() { ostrel::RemoveEntryListener(m_listener); }

Shown::Shown(const std::string& path)
    : m_entry{ostrel::Instance::GetDefault().GetEntry(kTable + path)} {}

}  // namespace robot
