/*
 * Decides which remote writes are taken during a replay: first by path alone, then, for the speed,
 * by value.
 */
#include "replay/ReplayWritePolicy.h"

#include "replay/ReplayClock.h"

namespace ostrel::detail::replay {

bool ReplayWritePolicy::AllowsRemoteWrite(std::string_view path) const noexcept {
  return path == kTimePath || path == kPlayingPath || path == kSpeedPath || path == kLoopPath;
}

std::string ReplayWritePolicy::RefusalLine(std::string_view path) const {
  return std::string{path} +
         " is read only: this server replays a recording; write replay/time, replay/playing, "
         "replay/speed or replay/loop to control it";
}

std::optional<std::string> ReplayWritePolicy::RefuseValue(std::string_view path,
                                                          const Value& value) const {
  // No text means no objection. The limits come from ReplayClock::CheckSpeed, which
  // ReplayDriver::Open asks too, so a client's speed and the one in the options are judged alike.
  if (path != kSpeedPath || value.type() != OSTREL_DOUBLE) return std::nullopt;
  if (auto speed = ReplayClock::CheckSpeed(value.GetDouble()); !speed) {
    return "replay/speed not set: " + speed.error().reason;
  }
  return std::nullopt;
}

}  // namespace ostrel::detail::replay
