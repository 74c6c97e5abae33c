/*
 * Log time is searched in windows going backwards from the target, and a channel found in one
 * window is dropped from the list handed to the next read. Each window keeps one winner per
 * channel, and the winners gather in a single list that is sorted at the end. Channels still
 * wanted when the loop stops are returned as those without a message.
 */
#include "replay/SeekState.h"

#include <algorithm>
#include <limits>
#include <map>

namespace ostrel::detail::replay {
namespace {

struct Found {
  RecordedMessage message;
  // Visit order, which breaks ties between messages of one log time.
  std::uint64_t order = 0;
};

}  // namespace

SeekResult LatestAt(MessageSource& source, std::span<const ChannelId> channels,
                    std::uint64_t dataStart, std::uint64_t time, std::uint64_t firstWindowNs) {
  SeekResult result;
  std::vector<ChannelId> wanted(channels.begin(), channels.end());
  // The binary search in the visitor needs this order, and erasing found channels later keeps it.
  // A duplicate id would outlive its channel's single erase and be reported as missing.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  std::vector<Found> found;
  std::uint64_t order = 0;
  std::uint64_t width = std::max<std::uint64_t>(firstWindowNs, 1);
  std::uint64_t through = time;
  while (!wanted.empty() && through >= dataStart) {
    // Both ends are inclusive: through 100 and width 10 give from 91. Comparing distances first
    // keeps the subtraction from passing below dataStart or wrapping.
    const std::uint64_t from = through - dataStart >= width - 1 ? through - (width - 1) : dataStart;
    std::map<ChannelId, Found> window;
    const auto visit = [&](ChannelId channel, std::uint64_t logTime, std::string_view payload) {
      // Only what was asked for counts, whatever a source hands over; of one channel the
      // latest wins, and of one log time the one recorded last.
      if (logTime < from || logTime > through) return;
      if (!std::binary_search(wanted.begin(), wanted.end(), channel)) return;
      const auto [it, fresh] = window.try_emplace(channel);
      Found& f = it->second;
      if (!fresh && logTime < f.message.logTime) return;
      f.message.channel = channel;
      f.message.logTime = logTime;
      f.message.payload.assign(payload);
      f.order = order++;
    };
    Result<void, ReadStopped> read = source.Read(wanted, from, through, visit);
    for (auto& [channel, f] : window) {
      wanted.erase(std::find(wanted.begin(), wanted.end(), channel));
      found.push_back(std::move(f));
    }
    // Checked after the window is merged, so messages visited before the failure are kept.
    if (!read) {
      result.error = std::move(read).error().reason;
      break;
    }
    // With dataStart 0, from - 1 would wrap to the largest time and the loop would go on.
    if (from == dataStart) break;
    through = from - 1;
    width = width > std::numeric_limits<std::uint64_t>::max() / 2
                ? std::numeric_limits<std::uint64_t>::max()
                : width * 2;
  }

  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.message.logTime != b.message.logTime) return a.message.logTime < b.message.logTime;
    return a.order < b.order;
  });
  result.latest.reserve(found.size());
  for (Found& f : found) result.latest.push_back(std::move(f.message));
  result.without = std::move(wanted);
  return result;
}

}  // namespace ostrel::detail::replay
