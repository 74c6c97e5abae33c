/*
 * Puts the public replay interface in front of a ReplayDriver: Open builds the driver on the
 * steady clock and wraps it in a Replay, and the later calls go straight to that driver.
 */
#include "ostrel/Replay.h"

#include "replay/ReplayDriver.h"

namespace ostrel {

Result<std::unique_ptr<Replay>, ReplayError> Replay::Open(InstanceHandle instance,
                                                          const std::filesystem::path& file,
                                                          const ReplayOptions& options) {
  auto opened = ReplayDriver::Open(instance, file, options,
                                   std::make_shared<detail::replay::SteadyDriverClock>());
  if (!opened) return std::move(opened).error();
  return std::unique_ptr<Replay>{new Replay{std::move(opened).value()}};
}

Replay::Replay(std::unique_ptr<ReplayDriver> driver) : m_driver{std::move(driver)} {}
// Defined here, where ReplayDriver.h is included, because the unique_ptr needs the complete type
// to delete the driver.
Replay::~Replay() = default;

const std::vector<std::string>& Replay::Notes() const noexcept { return m_driver->Notes(); }
void Replay::Start() { m_driver->Start(); }
ReplayStatus Replay::Status() const { return m_driver->Status(); }
void Replay::Play() { m_driver->Play(); }
void Replay::Pause() { m_driver->Pause(); }
void Replay::Seek(double seconds) { m_driver->Seek(seconds); }
Result<void, ReplayError> Replay::SetSpeed(double speed) { return m_driver->SetSpeed(speed); }
void Replay::SetLoop(bool loop) { m_driver->SetLoop(loop); }

}  // namespace ostrel
