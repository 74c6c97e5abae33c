/*
 * Builds the opening and closing records as text key-value pairs, giving each time both as
 * readable UTC and as the exact nanosecond count.
 */
#include "recording/RecordingMetadata.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ostrel::detail::recording {

namespace {

std::string RateText(double seconds) {
  char rate[32];
  // Six significant digits without trailing zeros: 0.02 gives "0.02", where std::to_string would
  // give "0.020000".
  std::snprintf(rate, sizeof rate, "%g", seconds);
  return rate;
}

}  // namespace

mcap::Metadata StartMetadata(const RecordingStart& start) {
  return {"recording",
          {{"server", start.server},
           {"start_time", UtcTimeText(start.startNs)},
           {"start_time_ns", std::to_string(start.startNs)},
           {"update_rate_s", RateText(start.updateRate)},
           {"recorder", start.recorder},
           {"mode", start.mode}}};
}

mcap::Metadata EndMetadata(const RecordingEnd& end) {
  mcap::Metadata metadata{"recording_end",
                          {{"end_time", UtcTimeText(end.endNs)},
                           {"end_time_ns", std::to_string(end.endNs)},
                           {"messages", std::to_string(end.messages)},
                           {"dropped_changes", std::to_string(end.droppedChanges)}}};
  // The optional keys are left out rather than written empty or as 0, so a reader must allow for
  // their absence.
  if (!end.stoppedBy.empty()) metadata.metadata.emplace("stopped_by", end.stoppedBy);
  if (end.updateRate > 0.0) metadata.metadata.emplace("update_rate_s", RateText(end.updateRate));
  return metadata;
}

std::string UtcTimeText(std::uint64_t ns) {
  const auto seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[48];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Padding to nine digits keeps the fraction's place value: 5 ns past the second gives
  // ".000000005Z", while an unpadded 5 would read as half a second.
  std::snprintf(text + length, sizeof text - length, ".%09lluZ",
                static_cast<unsigned long long>(ns % 1'000'000'000));
  return text;
}

std::uint64_t WallClockNs() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace ostrel::detail::recording
