/*
 * Builds the opening and closing metadata records as text key-value pairs and supplies the time
 * helpers they rely on. Both builders write the common fields first and add the clock fields only
 * when simulated data is passed, so a missing key means that it did not apply or was not known.
 */
#include "recording/RecordingMetadata.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ostrel::detail::recording {

namespace {

// %g keeps six significant digits and drops trailing zeros, so 0.10 becomes "0.1".
std::string RateText(double seconds) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", seconds);
  return rate;
}

// 1500000000 gives "1.500000000". A double holds whole nanoseconds exactly up to 2^53, about 104
// days; beyond that the last digits are rounded.
std::string SecondsText(std::uint64_t ns) {
  char seconds[48];
  std::snprintf(seconds, sizeof seconds, "%.9f", static_cast<double>(ns) / 1e9);
  return seconds;
}

}  // namespace

mcap::Metadata StartMetadata(const RecordingStart& start,
                             const std::optional<SimulatedStart>& simulated) {
  mcap::Metadata metadata{"recording",
                          {{"server", start.server},
                           {"start_time", UtcTimeText(start.startNs)},
                           {"start_time_ns", std::to_string(start.startNs)},
                           {"update_rate_s", RateText(start.updateRate)},
                           {"recorder", start.recorder},
                           {"mode", start.mode}}};
  if (simulated) {
    metadata.metadata.emplace("clock", "simulated");
    metadata.metadata.emplace("run_start_time", UtcTimeText(simulated->runStartNs));
    metadata.metadata.emplace("run_start_time_ns", std::to_string(simulated->runStartNs));
    metadata.metadata.emplace("start_simulated_s", SecondsText(simulated->simulatedNs));
    metadata.metadata.emplace("start_wall_time_ns", std::to_string(simulated->wallNs));
  }
  return metadata;
}

mcap::Metadata EndMetadata(const RecordingEnd& end, const std::optional<SimulatedEnd>& simulated) {
  mcap::Metadata metadata{"recording_end",
                          {{"end_time", UtcTimeText(end.endNs)},
                           {"end_time_ns", std::to_string(end.endNs)},
                           {"messages", std::to_string(end.messages)},
                           {"dropped_changes", std::to_string(end.droppedChanges)}}};
  if (!end.stoppedBy.empty()) metadata.metadata.emplace("stopped_by", end.stoppedBy);
  // Zero stands for an unknown period, so the key is left out rather than written as 0.
  if (end.updateRate > 0.0) metadata.metadata.emplace("update_rate_s", RateText(end.updateRate));
  if (simulated) {
    metadata.metadata.emplace("end_simulated_s", SecondsText(simulated->simulatedNs));
    metadata.metadata.emplace("end_wall_time_ns", std::to_string(simulated->wallNs));
    metadata.metadata.emplace("clock_changes", simulated->changes);
    metadata.metadata.emplace("clock_changes_dropped", std::to_string(simulated->changesDropped));
  }
  return metadata;
}

// Whole seconds and the remainder are formatted apart: 1500000000 gives
// "1970-01-01T00:00:01.500000000Z".
std::string UtcTimeText(std::uint64_t ns) {
  const auto seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm utc{};
  // Fills the caller's own struct, unlike gmtime with its shared buffer, so threads can convert at
  // once.
  gmtime_r(&seconds, &utc);
  char text[48];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime has no fraction field, so this continues at its terminator. Padding to nine digits
  // keeps 5 ns as ".000000005".
  std::snprintf(text + length, sizeof text - length, ".%09lluZ",
                static_cast<unsigned long long>(ns % 1'000'000'000));
  return text;
}

std::uint64_t WallClockNs() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The system clock's tick length varies by platform, hence the explicit cast to nanoseconds.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace ostrel::detail::recording
