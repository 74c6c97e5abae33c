#pragma once

// The measurements of the network benchmark. Each needs the plug-in loaded (so that
// the default instance's server listens on `port`) and prints its own table.

#include <cstdint>

namespace korvane::bench {

/// Latency from a HAL setter call to the change's arrival at each client, for isolated and
/// for back-to-back changes, with 1 and 50 clients and two update rates. Returns false on
/// a failure it has reported.
bool MeasureChangeLatency(std::uint16_t port);

/// The highest rate of entry changes at which 50 clients all still receive the latest
/// value of every entry and none is disconnected.
bool MeasureSustainedRate(std::uint16_t port);

/// Time from a client's Set to the HAL change callback that the write-back causes.
bool MeasureWriteRoundTrip(std::uint16_t port);

/// Remote sets per second on one connection, with a window of sets unanswered.
bool MeasureSetThroughput(std::uint16_t port);

/// A measurement of the network benchmark: its name on the command line and its function.
struct Measurement {
  const char* name;
  bool (*run)(std::uint16_t port);
};

/// Every measurement, in the order they run. A new one gets a function above and a row in
/// this table (main.cpp runs them all, or those named on its command line).
inline constexpr Measurement kMeasurements[] = {
    {"latency", MeasureChangeLatency},
    {"rate", MeasureSustainedRate},
    {"write", MeasureWriteRoundTrip},
    {"sets", MeasureSetThroughput},
};

}  // namespace korvane::bench
