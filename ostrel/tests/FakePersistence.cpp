// A stand-in for the persistence file, linked with the fake server into the tests of the
// store's server control: it records when the store opens and stops it, in the same list.

#include <memory>
#include <string>

#include "FakeNetworkServer.h"
#include "serverlink/PersistenceHandle.h"

namespace ostrel::detail {
namespace {

class RecordingPersistence final : public PersistenceHandle {
 public:
  explicit RecordingPersistence(std::string file) : m_file{std::move(file)} {
    testing::RecordFakeEvent("open " + m_file);
  }
  void NotifyChanged() noexcept override {}
  void Stop() override { testing::RecordFakeEvent("persistence stop " + m_file); }
  PersistenceStatus Status() const override {
    PersistenceStatus status;
    status.file = m_file;
    return status;
  }

 private:
  std::string m_file;
};

}  // namespace

std::unique_ptr<PersistenceHandle> StartPersistence(InstanceHandle, const std::string& file) {
  return std::make_unique<RecordingPersistence>(file);
}

}  // namespace ostrel::detail
