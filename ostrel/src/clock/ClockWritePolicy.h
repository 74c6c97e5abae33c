#pragma once

// What clients may write of the clock's table: clock/playing, clock/speed (0.1 to 10) and
// clock/step (a whole number of periods, 1 to 1000000); play and step are refused once the
// run has ended. The rest of the table is read only; every other path is left to the store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/SimulationClock.h"
#include "serverlink/RemoteWrites.h"

namespace ostrel::detail::clock {

class ClockWritePolicy final : public RemoteWritePolicy {
 public:
  explicit ClockWritePolicy(std::shared_ptr<SimulationClock> clock) : m_clock{std::move(clock)} {}

  bool AllowsRemoteWrite(std::string_view path) const noexcept override;
  std::string RefusalLine(std::string_view path) const override;
  std::optional<std::string> RefuseValue(std::string_view path, const Value& value) const override;

 private:
  const std::shared_ptr<SimulationClock> m_clock;
};

}  // namespace ostrel::detail::clock
