#pragma once

// What clients may write while an instance replays: the replay's four controls
// (replay/time, replay/playing, replay/speed, replay/loop), and a speed only within the
// replay clock's range. Everything else is the recording, read only.

#include <optional>
#include <string>
#include <string_view>

#include "serverlink/RemoteWrites.h"

namespace ostrel::detail::replay {

/// Every entry of the replay's own table starts with this.
inline constexpr std::string_view kTablePrefix = "replay/";
inline constexpr std::string_view kTimePath = "replay/time";
inline constexpr std::string_view kPlayingPath = "replay/playing";
inline constexpr std::string_view kSpeedPath = "replay/speed";
inline constexpr std::string_view kLoopPath = "replay/loop";
inline constexpr std::string_view kStatePath = "replay/state";
inline constexpr std::string_view kStartPath = "replay/start";
inline constexpr std::string_view kEndPath = "replay/end";
inline constexpr std::string_view kDurationPath = "replay/duration";
inline constexpr std::string_view kFilePath = "replay/file";

class ReplayWritePolicy final : public RemoteWritePolicy {
 public:
  bool AllowsRemoteWrite(std::string_view path) const noexcept override;
  std::string RefusalLine(std::string_view path) const override;
  std::optional<std::string> RefuseValue(std::string_view path, const Value& value) const override;
  bool RulesReplayTable() const noexcept override { return true; }
};

}  // namespace ostrel::detail::replay
